// SPDX-License-Identifier: Apache-2.0
#include "outcome.h"

#include <csignal>

#include <sys/wait.h>

namespace kzmain {

namespace {

bool succeeded(int status)
{
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string howItEnded(int status)
{
    if (WIFEXITED(status))
        return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "killed by signal " + std::to_string(WTERMSIG(status));
    return "wait status " + std::to_string(status);
}

}  // namespace

JobOutcome judgePipeline(const PipelineEnd& end)
{
    if (end.cancelled)
        return {1, ""};
    bool renderOk = succeeded(end.renderStatus);
    bool rasterOk = succeeded(end.rasterStatus);
    bool renderLostItsReader = WIFSIGNALED(end.renderStatus) && WTERMSIG(end.renderStatus) == SIGPIPE;
    // The sandbox's limits end Ghostscript by these signals.
    if (WIFSIGNALED(end.renderStatus) && WTERMSIG(end.renderStatus) == SIGXCPU)
        return {1, "ERROR: Ghostscript went over its CPU time limit"};
    if (WIFSIGNALED(end.renderStatus) && WTERMSIG(end.renderStatus) == SIGXFSZ)
        return {1, "ERROR: Ghostscript went over its file size limit"};
    if (!renderOk && (rasterOk || !renderLostItsReader))
        return {1, "ERROR: Ghostscript could not render the job (" + howItEnded(end.renderStatus) + ")"};
    // The raster filter names its own failures (and a failed exec of it has been
    // named by the child); only a death by signal has no line of its own yet.
    if (!rasterOk && WIFEXITED(end.rasterStatus))
        return {1, ""};
    if (!rasterOk)
        return {1, "ERROR: ppmtokzraster could not convert the pages (" + howItEnded(end.rasterStatus) + ")"};
    return {0, ""};
}

}  // namespace kzmain
