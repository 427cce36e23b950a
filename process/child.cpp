// SPDX-License-Identifier: Apache-2.0
#include "child.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "unique_fd.h"

namespace kzproc {

namespace {

using Clock = std::chrono::steady_clock;

// A descriptor that becomes readable when the child ends, so that a wait
// wakes at once rather than at its next look; -1 on kernels before 5.3.
UniqueFd openPidfd(pid_t pid)
{
#ifdef SYS_pidfd_open
    return UniqueFd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
#else
    (void)pid;
    return UniqueFd();
#endif
}

// Sleeps until the child may have ended, at most ms milliseconds.
void pauseFor(const UniqueFd& pidfd, int ms)
{
    constexpr int kWithoutPidfdMs = 10;
    struct pollfd ended = {pidfd.get(), POLLIN, 0};
    (void)poll(pidfd ? &ended : nullptr, pidfd ? 1 : 0, pidfd ? ms : std::min(ms, kWithoutPidfdMs));
}

// 1 when reaped (*status set), 0 while it runs, -1 when it cannot be waited for.
int reaped(pid_t pid, int* status)
{
    pid_t got;
    while ((got = waitpid(pid, status, WNOHANG)) < 0 && errno == EINTR) { }
    return got == pid ? 1 : got == 0 ? 0 : -1;
}

int blockingReap(pid_t pid)
{
    int status = 0;
    pid_t got;
    while ((got = waitpid(pid, &status, 0)) < 0 && errno == EINTR) { }
    return got == pid ? status : -1;
}

}  // namespace

Child::~Child()
{
    if (pid_ > 0)
        stop();
}

Child& Child::operator=(Child&& other) noexcept
{
    if (this != &other) {
        if (pid_ > 0)
            stop();
        pid_ = other.pid_;
        other.pid_ = -1;
    }
    return *this;
}

int Child::wait(const CancelTest& cancelled)
{
    if (pid_ <= 0) {
        errno = ECHILD;
        return -1;
    }
    UniqueFd pidfd = openPidfd(pid_);
    for (;;) {
        int status = 0;
        int state = reaped(pid_, &status);
        if (state != 0) {
            pid_ = -1;
            return state > 0 ? status : -1;
        }
        if (cancelled && cancelled())
            return stop();
        pauseFor(pidfd, kCancelPollMs);
    }
}

int Child::stop()
{
    if (pid_ <= 0) {
        errno = ECHILD;
        return -1;
    }
    // Until it is reaped its id stays its own: the signals reach no other process.
    const pid_t pid = pid_;
    pid_ = -1;
    UniqueFd pidfd = openPidfd(pid);
    kill(pid, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::milliseconds(kStopGraceMs);
    for (;;) {
        int status = 0;
        int state = reaped(pid, &status);
        if (state != 0)
            return state > 0 ? status : -1;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        pauseFor(pidfd, static_cast<int>(std::min<long long>(left, kCancelPollMs)));
    }
    kill(pid, SIGKILL);
    return blockingReap(pid);
}

}  // namespace kzproc
