// SPDX-License-Identifier: Apache-2.0
#include "outcome.h"

#include <csignal>

#include <sys/wait.h>

#include <gtest/gtest.h>

namespace {

using kzmain::judgePipeline;
using kzmain::PipelineEnd;

// Builds a raw wait status of the kind waitpid() reports, with the exit code above the low byte:
// exited(1) is 256, not 1.
constexpr int exited(int status)
{
    return W_EXITCODE(status, 0);
}
// The signal sits in the low bits, so killed(SIGSEGV) is 11.
constexpr int killed(int signal)
{
    return W_EXITCODE(0, signal);
}

// The two statuses are encoded differently: renderStatus is a raw wait status from exited() or
// killed(), loopStatus a plain number.
PipelineEnd ended(int renderStatus, int loopStatus)
{
    PipelineEnd end;
    end.renderStatus = renderStatus;
    end.loopStatus = loopStatus;
    return end;
}

TEST(JudgePipeline, NamesTheFirstRealCause)
{
    struct Case {
        const char* what;
        PipelineEnd end;
        int status;
        std::string message;
    };
    // SIGPIPE is the case that depends on the page loop: with loop status 1 the message stays
    // empty, with 0 the signal is reported. Exit status 1 and SIGXCPU are reported even beside a
    // failed loop.
    const Case cases[] = {
        {"both fine", ended(exited(0), 0), 0, ""},
        {"bad PostScript", ended(exited(1), 0), 1, "Ghostscript could not render the job (exit status 1)"},
        {"bad PostScript, pages cut short", ended(exited(1), 1), 1,
            "Ghostscript could not render the job (exit status 1)"},
        {"Ghostscript crashed", ended(killed(SIGSEGV), 0), 1,
            "Ghostscript could not render the job (killed by signal 11)"},
        // The page loop has written its own error message.
        {"page loop failed, Ghostscript lost its reader", ended(killed(SIGPIPE), 1), 1, ""},
        {"broken pipe with a page loop that succeeded", ended(killed(SIGPIPE), 0), 1,
            "Ghostscript could not render the job (killed by signal 13)"},
        {"CPU time limit", ended(killed(SIGXCPU), 1), 1, "Ghostscript went over its CPU time limit"},
        {"file size limit", ended(killed(SIGXFSZ), 0), 1, "Ghostscript went over its file size limit"},
    };
    for (const Case& c : cases) {
        kzmain::JobOutcome outcome = judgePipeline(c.end);
        // EXPECT lets the remaining rows run after a mismatch, so c.what has to name the row.
        EXPECT_EQ(outcome.status, c.status) << c.what;
        EXPECT_EQ(outcome.message, c.message) << c.what;
    }
}

}  // namespace
