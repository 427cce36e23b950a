// SPDX-License-Identifier: Apache-2.0
#include "cancel.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <poll.h>
#include <unistd.h>

namespace kzproc {

namespace {

volatile sig_atomic_t signalled = 0;

void onCancel(int)
{
    signalled = 1;
}

}  // namespace

CancelTest installCancelHandler()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onCancel;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&action.sa_mask, signal);
    // No SA_RESTART: a read that waits for input returns, and the work stops.
    action.sa_flags = 0;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
    return [] { return signalled != 0; };
}

ssize_t readUnlessCancelled(int fd, void* buffer, size_t size, const CancelTest& cancelled)
{
    for (;;) {
        if (cancelled && cancelled()) {
            errno = EINTR;
            return -1;
        }
        struct pollfd input = {fd, POLLIN, 0};
        int ready = poll(&input, 1, kCancelPollMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            continue;
        // Readable, at its end, or failed: the read cannot block now, or tells why.
        return read(fd, buffer, size);
    }
}

}  // namespace kzproc
