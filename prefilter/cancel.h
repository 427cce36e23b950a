// A cancelled job. The scheduler cancels by sending SIGTERM to the filter's
// process group; the handler only notes it and passes it on to the running
// main filter, which may sit in another group. The run then stops spooling,
// waits for the main filter, removes the spool file and ends with status 1.
#pragma once

#include <sys/types.h>

// SIGTERM from now on cancels the job instead of ending the process.
void installCancelHandler();

// True once SIGTERM has arrived.
bool jobCancelled();

// While held, a SIGTERM waits; release delivers it. Hold it around creating
// the main filter and around reaping it, so that the handler always knows
// which process runs.
void holdCancel();
void releaseCancel();

// The main filter the handler passes the signal on to; 0 when none runs.
// Call while the cancel is held.
void setCancelTarget(pid_t pid);
