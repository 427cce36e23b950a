// SPDX-License-Identifier: Apache-2.0
// Child programs of a filter: started from a fixed argument vector (no shell,
// no search of PATH) with the descriptors given, and reaped. Hand a started
// child to a kzproc::Child (child.h) to wait for it with the job's cancel.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace kzproc {

class Sandbox;

// Built by field name; the fields keep their order for callers that list them.
struct ChildSpec {
    std::string program;            // the path to run, and the name in messages
    int programFd = -1;             // when >= 0, the open file that runs instead of the path
    std::vector<std::string> args;  // argv, argv[0] included
    int stdinFd = -1;               // descriptors that become the child's 0, 1 and 2;
    int stdoutFd = -1;              // -1 keeps this process's own
    int stderrFd = -1;
    std::vector<std::string> setEnv;   // "NAME=value": replaces or adds to this process's environment
    const Sandbox* sandbox = nullptr;  // when set, the child enters it before its exec (by path only)
};

// How a start went. Exactly one of pid, forkError and execError is set.
struct ChildStart {
    pid_t pid = -1;     // the child runs the program
    int forkError = 0;  // no process could be made (errno)
    int execError = 0;  // the process could not run the program (errno); it has been reaped
};

// Starts the program as a child. In the child the cancel signals, SIGPIPE and
// SIGCHLD get their default dispositions (in a sandbox also SIGXCPU and
// SIGXFSZ, so that a limit ends it) and no signal is blocked; every other
// disposition and the working folder are inherited. The child keeps only its
// standard input, output and error and programFd: every other descriptor of
// this process closes at its exec. A launch with a sandbox and a programFd
// fails with EINVAL. Returns once the program runs or has failed to. Safe to
// call from several threads at once; nothing limits how many children run.
ChildStart startChild(const ChildSpec& launch);

// The pipe that joins two children, or a child and this process; both ends
// close on exec. With bytes > 0 the kernel is asked for a pipe that large; it
// may refuse (pipe-max-size, the user's pipe quota), which only costs speed.
// Returns 0, or -1 with errno.
int openChildPipe(int fds[2], int bytes = 0);

}  // namespace kzproc
