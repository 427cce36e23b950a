// SPDX-License-Identifier: Apache-2.0
// Runs a built program as the scheduler would: argument vector, environment,
// standard input, and captures standard output, standard error and its end.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kztest {

// What every started program has: the executable, its arguments, its
// environment and where it runs.
struct ChildLaunch {
    std::string program;                                    // path of the executable
    std::vector<std::string> argv;                          // full vector, argv[0] included
    std::map<std::string, std::optional<std::string>> env;  // set, or unset when nullopt
    std::string workDir;                                    // working folder; empty: the test's own
    bool ownProcessGroup = false;                           // start it as the leader of a new process group
};

struct ProcessSpec : ChildLaunch {
    std::string stdinData;        // fed to standard input (ignored if stdinPath set)
    std::string stdinPath;        // open this file as standard input instead
    std::string stdoutPath;       // send standard output here instead of capturing
    size_t closeStdoutAfter = 0;  // close the read end after this many bytes (0: never)
};

struct ProcessResult {
    bool exited = false;  // ended normally
    int exitStatus = -1;  // valid when exited
    int termSignal = 0;   // valid when !exited
    std::string out;
    std::string err;
};

ProcessResult runProcess(const ProcessSpec& launch);

// In a forked child: default SIGPIPE and SIGTERM, the launch's group,
// environment and folder, the three standard streams and no other descriptor,
// then exec. Never returns: 126 when the folder cannot be entered, 127 when
// the program cannot be run.
[[noreturn]] void execChild(const ChildLaunch& launch, int inFd, int outFd, int errFd);

// How the child ended, from its waitpid status.
void recordEnd(int waitStatus, ProcessResult* result);

// The lines of a text, each without its newline.
std::vector<std::string> splitLines(const std::string& text);

}  // namespace kztest
