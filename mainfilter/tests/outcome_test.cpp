// SPDX-License-Identifier: Apache-2.0
#include "outcome.h"

#include <csignal>

#include <sys/wait.h>

#include <gtest/gtest.h>

namespace {

using kzmain::judgePipeline;
using kzmain::PipelineEnd;

constexpr int exited(int status)
{
    return W_EXITCODE(status, 0);
}
constexpr int killed(int signal)
{
    return W_EXITCODE(0, signal);
}

TEST(JudgePipeline, NamesTheFirstRealCause)
{
    struct Case {
        const char* what;
        PipelineEnd end;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {"both fine", {exited(0), exited(0), false}, 0, ""},
        {"bad PostScript", {exited(1), exited(0), false}, 1,
            "ERROR: Ghostscript could not render the job (exit status 1)"},
        {"bad PostScript, raster cut short", {exited(1), exited(1), false}, 1,
            "ERROR: Ghostscript could not render the job (exit status 1)"},
        {"Ghostscript crashed", {killed(SIGSEGV), exited(0), false}, 1,
            "ERROR: Ghostscript could not render the job (killed by signal 11)"},
        // The raster filter has written its own ERROR line.
        {"raster failed, Ghostscript lost its reader", {killed(SIGPIPE), exited(1), false}, 1, ""},
        {"raster refused the page size", {exited(0), exited(255), false}, 1, ""},
        {"raster crashed", {killed(SIGPIPE), killed(SIGSEGV), false}, 1,
            "ERROR: ppmtokzraster could not convert the pages (killed by signal 11)"},
        {"broken pipe with a raster filter that succeeded", {killed(SIGPIPE), exited(0), false}, 1,
            "ERROR: Ghostscript could not render the job (killed by signal 13)"},
        {"CPU time limit", {killed(SIGXCPU), exited(1), false}, 1, "ERROR: Ghostscript went over its CPU time limit"},
        {"file size limit", {killed(SIGXFSZ), exited(0), false}, 1, "ERROR: Ghostscript went over its file size limit"},
        {"cancelled", {killed(SIGTERM), killed(SIGTERM), true}, 1, ""},
        {"cancelled after both ended well", {exited(0), exited(0), true}, 1, ""},
    };
    for (const Case& c : cases) {
        kzmain::JobOutcome outcome = judgePipeline(c.end);
        EXPECT_EQ(outcome.status, c.status) << c.what;
        EXPECT_EQ(outcome.message, c.message) << c.what;
    }
}

}  // namespace
