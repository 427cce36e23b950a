// SPDX-License-Identifier: Apache-2.0
// A descriptor sink whose printer takes nothing ends its write at the cancel.
#include "byte_sink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Drives a descriptor sink over real pipes, with one side of each pipe on a second thread so that
// the sink has to wait for room. One test leaves the pipe unread and ends the write through the
// cancel callback; the other drains it slowly and compares what arrived.
TEST(DescriptorSink, AWriteToAFullPipeEndsAtTheCancel)
{
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    std::atomic<bool> cancel{false};
    const std::string page(4 << 20, 'x');  // far more than the pipe holds
    int error = 0;
    auto writing = std::async(std::launch::async, [&] {
        kzraster::DescriptorSink sink(fds[1], [&cancel] { return cancel.load(); });
        const bool written = kzraster::writeAll(&sink, page.data(), page.size());
        // Saved on the writing thread, because errno is per thread; get() makes it visible to the
        // test.
        error = errno;
        return written;
    });
    EXPECT_EQ(writing.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout) << "nothing waited";
    cancel = true;
    ASSERT_EQ(writing.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the cancel did not end it";
    EXPECT_FALSE(writing.get());
    EXPECT_EQ(error, ECANCELED);
    // The descriptor is handed back as it came.
    EXPECT_FALSE(fcntl(fds[1], F_GETFL) & O_NONBLOCK);
    close(fds[0]);
    close(fds[1]);
}

TEST(DescriptorSink, EveryByteArrivesThroughAReaderThatTakesLittleAtATime)
{
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    std::string page(3 << 20, '\0');
    // The pattern repeats only every 256 bytes, so swapped or shifted bytes show up.
    for (size_t i = 0; i < page.size(); ++i)
        page[i] = static_cast<char>(i * 7);
    auto reading = std::async(std::launch::async, [&] {
        std::string got;
        char buffer[1000];
        ssize_t n;
        while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
            got.append(buffer, static_cast<size_t>(n));
        return got;
    });
    {
        kzraster::DescriptorSink sink(fds[1], [] { return false; });
        EXPECT_TRUE(kzraster::writeAll(&sink, page.data(), page.size()));
    }
    // The reader stops only at end of input, so the write end must close before get(), which would
    // otherwise wait forever.
    close(fds[1]);
    EXPECT_TRUE(reading.get() == page);
    close(fds[0]);
}

}  // namespace
