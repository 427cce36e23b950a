// SPDX-License-Identifier: Apache-2.0
#include "spool_input.h"

#include "line_reader.h"
#include "log_capture.h"
#include "test_files.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Runs spoolInput on real files, a directory, /dev/full and a pipe, and checks its result, the
// bytes it copied, the features it scanned and the messages it logged. The spool helper covers the
// successful runs: it writes a document, spools it, then finishes the scan and renders the
// features as text. The failure and cancel tests call spoolInput directly and afterwards read
// their input with fetchLine until nothing is left, because buffered input would otherwise reach a
// later test.
std::string officeDocument(const std::string& eol)
{
    // The InputSlot feature stands after %%EndPageSetup, and the expected options leave it out:
    // the scan has ended by then, while the copying goes on.
    std::string lines[] = {"%!PS-Adobe-3.0", "%%Creator: StarSuite 7", "%%Page: 1 1", "%%BeginFeature: *PageSize A4",
        "%%EndFeature", "%%BeginFeature: *Duplex DuplexNoTumble", "%%EndPageSetup", "%%BeginFeature: *InputSlot Tray2",
        "0 0 moveto"};
    std::string doc;
    for (const auto& line : lines)
        doc += line + eol;
    return doc;
}

struct Spooled {
    int result;
    std::string bytes;
    std::string options;  // rendered from the handed-back list; "-" for none
};

// Expects a run without any log message. The feature list is released here, so callers get only
// its rendered text.
Spooled spool(const std::string& input)
{
    kztest::TempDir dir;
    kztest::writeFile(dir.file("job.ps"), input);
    int fd = open(dir.file("job.ps").c_str(), O_RDONLY);
    FILE* out = fopen(dir.file("spool").c_str(), "wb+");
    // Used twice: as the line buffer while spooling and then as the output buffer of
    // renderOptions.
    static std::vector<char> line(kLineBufferSize);
    DocumentScan scan{};
    Spooled s;
    kztest::LogCapture log;
    s.result = spoolInput(fd, out, &scan, line.data(), kzproc::CancelTest(), log.sink());
    EXPECT_EQ(log.text(), "");
    // Closing flushes what stdio still holds; read earlier, the spool file could lack its last
    // bytes.
    fclose(out);
    close(fd);
    s.bytes = kztest::readFile(dir.file("spool"));
    FeatureList list = finishScan(&scan);
    s.options = "-";
    if (list) {
        renderOptions(list, line.data(), line.size());
        s.options = line.data();
    }
    releaseFeatures(list);
    return s;
}

TEST(SpoolInput, CopiesEveryByteAndScansWithoutTheLineEnds)
{
    for (const char* eol : {"\n", "\r\n", "\r"}) {
        // The explicit length of 15 keeps both NUL bytes, where a plain C string would stop at the
        // first. The 300000 bytes after them contain no line end.
        std::string doc = officeDocument(eol) + std::string("binary\0\r\x80 data\0", 15) + std::string(300000, 'b');
        Spooled s = spool(doc);
        EXPECT_EQ(s.result, 0);
        // Comparing inside EXPECT_TRUE keeps the large document out of a failure report. The
        // number shown is 10 for "\n" and 13 for both "\r\n" and "\r".
        EXPECT_TRUE(s.bytes == doc) << "line end " << static_cast<int>(eol[0]);
        EXPECT_EQ(s.options, "Duplex=DuplexNoTumble PageSize=A4");
    }
}

TEST(SpoolInput, ScansToTheEndWhenNothingEndsTheScan)
{
    // The feature comes after a very long line and has no line end of its own, so it is found only
    // if the scan goes on to the last byte.
    std::string doc = "%%Creator: OpenOffice.org 1.0\n" + std::string(300000, 'p') + "\n%%BeginFeature: *PageSize A4";
    Spooled s = spool(doc);
    EXPECT_EQ(s.result, 0);
    EXPECT_TRUE(s.bytes == doc);
    EXPECT_EQ(s.options, "PageSize=A4");
}

TEST(SpoolInput, FailsOnAReadOrWriteError)
{
    kztest::TempDir dir;
    static std::vector<char> line(kLineBufferSize);
    DocumentScan scan{};

    kztest::LogCapture log;
    // Opening a directory for reading succeeds, but reading from it fails with EISDIR, which gives
    // a read error without special hardware or rights.
    int unreadable = open(dir.path().c_str(), O_RDONLY);
    FILE* sink = fopen("/dev/null", "w");
    EXPECT_EQ(spoolInput(unreadable, sink, &scan, line.data(), kzproc::CancelTest(), log.sink()), -1);
    fclose(sink);
    EXPECT_EQ(log.text(), "ERROR: kzprefilter can not read the print job: Is a directory.\n");
    close(unreadable);

    kztest::writeFile(dir.file("job.ps"), officeDocument("\n") + std::string(100000, 'x'));
    int input = open(dir.file("job.ps").c_str(), O_RDONLY);
    FILE* full = fopen("/dev/full", "w");
    // Unbuffered, so that /dev/full refuses the write during spoolInput and not later in fclose.
    setvbuf(full, nullptr, _IONBF, 0);
    kztest::LogCapture fullLog;
    EXPECT_EQ(spoolInput(input, full, &scan, line.data(), kzproc::CancelTest(), fullLog.sink()), -1);
    fclose(full);
    EXPECT_EQ(fullLog.text(), "ERROR: kzprefilter can not write the spool file: No space left on device.\n");
    // Whatever a failed run left buffered belongs to no later input.
    while (fetchLine(input, line.data(), kLineBufferSize - 1) > 0) { }
    close(input);
    releaseFeatures(finishScan(&scan));
}

// Input that stops coming without an end: only the cancel ends the wait, as
// a cancel and not as a fault of the input.
TEST(SpoolInput, ACancelEndsTheWaitForInput)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // One complete line arrives and the write end stays open, so the next read finds neither data
    // nor an end of file.
    ASSERT_EQ(write(fds[1], "%!PS\n", 5), 5);
    FILE* sink = fopen("/dev/null", "w");
    static std::vector<char> line(kLineBufferSize);
    DocumentScan scan{};
    std::atomic<bool> cancel{false};
    std::atomic<int> asked{0};
    const kzproc::CancelTest cancelled = [&] {
        ++asked;
        return cancel.load();
    };
    // Cancelled once the spooling has asked a few times, that is while it waits.
    std::thread canceller([&] {
        // Three questions must have been asked before the flag is set, so the cancel cannot
        // already be there when spooling starts.
        while (asked.load() < 3)
            std::this_thread::yield();
        cancel = true;
    });
    kztest::LogCapture log;
    int result = spoolInput(fds[0], sink, &scan, line.data(), cancelled, log.sink());
    // The thread uses the local atomics by reference and must end before they do.
    canceller.join();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(log.text(), "");
    fclose(sink);
    // Closing the write end gives the pipe an end of file; without it the loop below would wait
    // forever.
    close(fds[1]);
    // Nothing the cancelled run left buffered belongs to a later input.
    while (fetchLine(fds[0], line.data(), kLineBufferSize - 1) > 0) { }
    close(fds[0]);
    releaseFeatures(finishScan(&scan));
}

}  // namespace
