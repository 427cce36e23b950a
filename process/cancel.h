// SPDX-License-Identifier: Apache-2.0
// A cancelled job. The scheduler cancels a job by sending SIGTERM to the
// filter's process group; SIGINT and SIGHUP (a user at a terminal, a closed
// session) mean the same. A job's code never looks at a signal itself: it is
// handed a CancelTest and asks it while it waits, and passes the cancel on to
// its children (child.h), which may sit in another process group.
#pragma once

#include <functional>

#include <sys/types.h>

namespace kzproc {

// Whether the job is cancelled. Every wait of a job's code asks it at least
// every kCancelPollMs milliseconds.
using CancelTest = std::function<bool()>;

constexpr int kCancelPollMs = 100;

// For a CUPS program's main only: SIGTERM, SIGINT and SIGHUP from now on set a
// flag of the handler's instead of ending the process, and the test returned
// reads it. They interrupt a blocking call (no SA_RESTART).
CancelTest installCancelHandler();

// read(2) that a cancel ends within kCancelPollMs: -1 with EINTR once
// cancelled() says so, also when it did before the read.
ssize_t readUnlessCancelled(int fd, void* buffer, size_t size, const CancelTest& cancelled);

}  // namespace kzproc
