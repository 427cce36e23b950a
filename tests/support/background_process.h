// SPDX-License-Identifier: Apache-2.0
// A program left running in the background, for tests that signal it while it
// works (a cancelled job) or feed its standard input piece by piece.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "process_runner.h"
#include "test_files.h"

namespace kztest {

struct BackgroundSpec : ChildLaunch {
    std::string stdinPath;   // standard input from this file; else a pipe kept open
    std::string stdoutPath;  // standard output to this file; else /dev/null
};

class BackgroundProcess {
public:
    explicit BackgroundProcess(const BackgroundSpec& launch);
    // A process still running is killed (with its group, if it has its own) and reaped.
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    pid_t pid() const { return pid_; }
    void writeStdin(const std::string& data);
    void closeStdin();
    void sendSignal(int signal);
    // Process ids of its direct children, as the kernel lists them.
    std::vector<pid_t> children() const;
    // Waits until the children list has at least `count` entries; false after `seconds`.
    bool waitForChildren(size_t count, double seconds) const;
    // Waits for its end; false when it is still running after `seconds`.
    // The result's `out` stays empty; `err` holds everything it wrote to standard error.
    bool wait(double seconds, ProcessResult* result);

private:
    TempDir scratch_;
    pid_t pid_ = -1;
    int stdinFd_ = -1;
    bool ownGroup_ = false;
};

// True while a process with this id exists (a zombie included).
bool processExists(pid_t pid);

}  // namespace kztest
