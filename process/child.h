// SPDX-License-Identifier: Apache-2.0
// A started child process with one owner: waited for with the job's cancel
// test, and never left running or unreaped when its owner goes.
#pragma once

#include <sys/types.h>

#include "cancel.h"

namespace kzproc {

// How long a child asked to stop (SIGTERM) may take before it is killed.
constexpr int kStopGraceMs = 1000;

class Child {
public:
    Child() = default;
    // Takes over a child that startChild started and no one has reaped.
    explicit Child(pid_t pid) noexcept : pid_(pid) { }
    // A child still running is stopped as at a cancel, and reaped.
    ~Child();
    Child(Child&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    explicit operator bool() const { return pid_ > 0; }

    // Waits for the child's end, asking cancelled (when set) at least every
    // kCancelPollMs; once it says yes, stops the child. Returns its wait
    // status, or -1 with errno when there is no child to wait for.
    int wait(const CancelTest& cancelled);

    // Sends SIGTERM, then SIGKILL when it has not ended after kStopGraceMs,
    // and reaps it. Returns its wait status, or -1 as wait does.
    int stop();

private:
    pid_t pid_ = -1;
};

}  // namespace kzproc
