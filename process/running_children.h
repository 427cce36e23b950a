// SPDX-License-Identifier: Apache-2.0
// The children the cancel handler passes the signal on to. Inside the module
// only: startChild and the waits keep the list while the cancel is held.
#pragma once

#include <csignal>
#include <sys/types.h>

namespace kzproc {

// While one lives, a cancel waits; it is delivered when the last one goes.
class CancelHold {
public:
    CancelHold();
    ~CancelHold();
    CancelHold(const CancelHold&) = delete;
    CancelHold& operator=(const CancelHold&) = delete;

private:
    sigset_t saved_;
};

// Call these with the cancel held; add only after roomForChild said yes.
bool roomForChild();
void addRunningChild(pid_t pid);
void removeRunningChild(pid_t pid);

// The signals that cancel a job.
void cancelSignals(sigset_t* set);

}  // namespace kzproc
