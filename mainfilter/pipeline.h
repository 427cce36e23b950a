// SPDX-License-Identifier: Apache-2.0
// Ghostscript as a child of a job: the command it runs and its launch
// through the process module.
#pragma once

#include <string>
#include <vector>

#include "child_process.h"

namespace kzmain {

// A program to start: its path (run as it is, no search, no shell), its
// argument vector, argv[0] included, and what it finds changed in its environment.
struct Command {
    std::string program;
    std::vector<std::string> args;
    std::vector<std::string> setEnv = {};      // "NAME=value"
    const kzproc::Sandbox* sandbox = nullptr;  // entered between fork and exec
    int programFd = -1;                        // the checked file that runs instead of the path
};

// The child's launch: the command with these descriptors as its standard
// input, output and error (-1 keeps ours).
kzproc::ChildSpec childLaunch(const Command& command, int in, int out, int err);

}  // namespace kzmain
