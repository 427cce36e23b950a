// SPDX-License-Identifier: Apache-2.0
#include "cancel.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <poll.h>
#include <unistd.h>

#include "running_children.h"

namespace kzproc {

namespace {

static_assert(sizeof(pid_t) <= sizeof(sig_atomic_t), "the handler reads process ids as sig_atomic_t");

// Far more than a filter runs at once; 0 marks a free slot.
constexpr int kMaxChildren = 8;
volatile sig_atomic_t running[kMaxChildren];
volatile sig_atomic_t cancelled = 0;

void onCancel(int)
{
    int saved = errno;
    cancelled = 1;
    for (int i = 0; i < kMaxChildren; ++i)
        if (running[i] > 0)
            kill(running[i], SIGTERM);  // async-signal-safe
    errno = saved;
}

}  // namespace

void cancelSignals(sigset_t* set)
{
    sigemptyset(set);
    sigaddset(set, SIGTERM);
    sigaddset(set, SIGINT);
    sigaddset(set, SIGHUP);
}

void installCancelHandler()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onCancel;
    cancelSignals(&action.sa_mask);
    // No SA_RESTART: a read that waits for input returns, and the work stops.
    action.sa_flags = 0;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

bool jobCancelled()
{
    return cancelled != 0;
}

ssize_t readUnlessCancelled(int fd, void* buffer, size_t size)
{
    // The cancel signals get in only while ppoll waits, so one that comes
    // after the check below still ends the wait instead of being missed.
    sigset_t signals, saved;
    cancelSignals(&signals);
    sigprocmask(SIG_BLOCK, &signals, &saved);
    ssize_t n = -1;
    int error = EINTR;
    if (!cancelled) {
        struct pollfd input = {fd, POLLIN, 0};
        int ready = ppoll(&input, 1, nullptr, &saved);
        if (ready >= 0 || errno != EINTR) {
            n = read(fd, buffer, size);  // cannot block now, or tells why it cannot poll
            error = errno;
        }
    }
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    errno = error;
    return n;
}

CancelHold::CancelHold()
{
    sigset_t set;
    cancelSignals(&set);
    sigprocmask(SIG_BLOCK, &set, &saved_);
}

CancelHold::~CancelHold()
{
    sigprocmask(SIG_SETMASK, &saved_, nullptr);
}

bool roomForChild()
{
    for (int i = 0; i < kMaxChildren; ++i)
        if (running[i] == 0)
            return true;
    return false;
}

void addRunningChild(pid_t pid)
{
    for (int i = 0; i < kMaxChildren; ++i) {
        if (running[i] == 0) {
            running[i] = pid;
            return;
        }
    }
}

void removeRunningChild(pid_t pid)
{
    for (int i = 0; i < kMaxChildren; ++i)
        if (running[i] == pid)
            running[i] = 0;
}

}  // namespace kzproc
