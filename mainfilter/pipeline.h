// Ghostscript piped into the raster filter: two child processes, one pipe,
// and a cancel (SIGTERM) passed on to both.
#pragma once

#include <string>
#include <vector>

namespace kzmain {

// A program to start: its path (run as it is, no search, no shell) and its
// argument vector, argv[0] included.
struct Command {
    std::string program;
    std::vector<std::string> args;
};

// How the two programs ended, as wait statuses.
struct PipelineEnd {
    int renderStatus = 0;
    int rasterStatus = 0;
    bool cancelled = false;  // SIGTERM arrived while they ran
};

// From here on SIGTERM only marks the job cancelled and is passed on to the
// children that are running; the process carries on to wait for them.
void installCancelHandler();

// Starts both programs, the first one's standard output feeding the second
// one's standard input, the second writing to this process's standard output,
// and waits until both have ended. A job cancelled before they start leaves
// them unstarted. Returns 0, or -1 with an "ERROR: " line when they could not
// be started.
int runPipeline(const Command& render, const Command& raster, PipelineEnd* end);

}  // namespace kzmain
