// SPDX-License-Identifier: Apache-2.0
// A cancelled job. The scheduler cancels a job by sending SIGTERM to the
// filter's process group; SIGINT and SIGHUP (a user at a terminal, a closed
// session) mean the same. The handler only notes the cancel and passes SIGTERM
// on to every running child started by startChild, which may sit in another
// process group. The program then stops its work, waits for its children,
// removes its files and ends with status 1.
#pragma once

#include <sys/types.h>

namespace kzproc {

// SIGTERM, SIGINT and SIGHUP from now on cancel the job instead of ending the
// process. They interrupt a blocking read, so that a filter waiting for input
// stops.
void installCancelHandler();

// True once one of them has arrived.
bool jobCancelled();

// read(2) that a cancel always ends: -1 with EINTR once the job is cancelled,
// also for a cancel that arrives just before the read would block.
ssize_t readUnlessCancelled(int fd, void* buffer, size_t size);

}  // namespace kzproc
