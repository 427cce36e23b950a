// SPDX-License-Identifier: Apache-2.0
#include "outcome.h"

#include <csignal>

#include <sys/wait.h>

namespace kzmain {

namespace {

bool succeeded(int status)
{
    // The exit code has a meaning only after a normal exit, so WIFEXITED has to be tested first.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string howItEnded(int status)
{
    if (WIFEXITED(status))
        return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "killed by signal " + std::to_string(WTERMSIG(status));
    // Reached for a status that is neither an exit nor a death by signal; the raw number is
    // reported.
    return "wait status " + std::to_string(status);
}

}  // namespace

// The limit signals are tested before the general failure so that they keep their own wording, and
// they win even when the page loop failed too.
JobOutcome judgePipeline(const PipelineEnd& end)
{
    const bool renderOk = succeeded(end.renderStatus);
    const bool loopOk = end.loopStatus == 0;
    const bool renderLostItsReader = WIFSIGNALED(end.renderStatus) && WTERMSIG(end.renderStatus) == SIGPIPE;
    // The sandbox's limits end Ghostscript by these signals.
    if (WIFSIGNALED(end.renderStatus) && WTERMSIG(end.renderStatus) == SIGXCPU)
        return {1, "Ghostscript went over its CPU time limit"};
    if (WIFSIGNALED(end.renderStatus) && WTERMSIG(end.renderStatus) == SIGXFSZ)
        return {1, "Ghostscript went over its file size limit"};
    // A death by SIGPIPE is passed over only when the loop failed as well: with loopStatus 1 the
    // verdict is {1, ""}, with loopStatus 0 it reads "killed by signal 13".
    if (!renderOk && (loopOk || !renderLostItsReader))
        return {1, "Ghostscript could not render the job (" + howItEnded(end.renderStatus) + ")"};
    // The page loop names its own failures.
    if (!loopOk)
        return {1, ""};
    return {0, ""};
}

}  // namespace kzmain
