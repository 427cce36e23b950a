// SPDX-License-Identifier: Apache-2.0
#include "byte_sink.h"

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kzraster {
namespace {

// How often a wait for room asks the cancel test.
constexpr int kPollMilliseconds = 100;

// When fstat fails the answer is no, and the descriptor keeps its blocking mode.
bool waitsForAReader(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

}  // namespace

DescriptorSink::DescriptorSink(int fd, std::function<bool()> cancelled) : fd_(fd), cancelled_(std::move(cancelled))
{
    if (!cancelled_ || !waitsForAReader(fd_))
        return;
    // The flags belong to the open file, which other processes may share, so they are saved for
    // the destructor. If O_NONBLOCK was already set, savedFlags_ stays -1 and nothing is restored.
    const int flags = fcntl(fd_, F_GETFL);
    if (flags >= 0 && !(flags & O_NONBLOCK) && fcntl(fd_, F_SETFL, flags | O_NONBLOCK) == 0)
        savedFlags_ = flags;
}

DescriptorSink::~DescriptorSink()
{
    if (savedFlags_ >= 0)
        fcntl(fd_, F_SETFL, savedFlags_);
}

// The cancel test runs before each poll, and a timeout or a signal leads back to it, so a reader
// that takes nothing delays a cancel by about one poll interval.
bool DescriptorSink::waitForRoom()
{
    for (;;) {
        if (cancelled_ && cancelled_()) {
            errno = ECANCELED;
            return false;
        }
        pollfd out = {fd_, POLLOUT, 0};
        const int n = poll(&out, 1, kPollMilliseconds);
        if (n > 0)
            return true;  // room, or an error that the write then reports
        if (n < 0 && errno != EINTR)
            return false;
    }
}

bool DescriptorSink::write(iovec* pieces, int count)
{
    while (count > 0) {
        const ssize_t n = writev(fd_, pieces, count);
        if (n < 0) {
            // When the wait fails, errno is already ECANCELED or the error of poll, and goes to
            // the caller as it is.
            if (errno == EAGAIN && waitForRoom())
                continue;
            if (errno == EINTR && !(cancelled_ && cancelled_()))
                continue;
            if (errno == EINTR)
                errno = ECANCELED;
            return false;
        }
        auto done = static_cast<size_t>(n);
        // If pieces of 10 and 20 bytes meet a write of 15, the first is dropped and the second
        // moves on by 5 with 15 left. Using >= also drops empty pieces, so the loop can end.
        for (; count > 0 && done >= pieces->iov_len; ++pieces, --count)
            done -= pieces->iov_len;
        if (count > 0) {
            pieces->iov_base = static_cast<unsigned char*>(pieces->iov_base) + done;
            pieces->iov_len -= done;
        }
    }
    return true;
}

bool writeAll(ByteSink* sink, const void* bytes, size_t length)
{
    iovec piece{const_cast<void*>(bytes), length};
    return sink->write(&piece, 1);
}

}  // namespace kzraster
