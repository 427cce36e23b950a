// SPDX-License-Identifier: Apache-2.0
// Ghostscript piped into the raster filter: two child processes, the page
// pipe between them, Ghostscript's text relayed as "DEBUG: " lines, and a
// cancel passed on to both.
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

// How the two programs ended, as wait statuses.
struct PipelineEnd {
    int renderStatus = 0;
    int rasterStatus = 0;
    bool cancelled = false;  // the job was cancelled while they ran
};

// Starts both programs, the first one's standard output feeding the second
// one's standard input, the second writing to this process's standard output
// and error. Everything the first writes to its standard error is relayed
// (ghostscript_messages.h) until it ends; then both are waited for. A job
// cancelled before they start leaves them unstarted. Returns 0, or -1 with an
// "ERROR: " line when they could not be started.
int runPipeline(const Command& render, const Command& raster, PipelineEnd* end);

}  // namespace kzmain
