// SPDX-License-Identifier: Apache-2.0
// The job's verdict from how Ghostscript and the page loop ended.
#pragma once

#include <string>

namespace kzmain {

struct PipelineEnd {
    int renderStatus = 0;  // Ghostscript's wait status
    int loopStatus = 0;    // the page loop's: 0, or nonzero after its own error message
};

struct JobOutcome {
    int status;           // the main filter's exit status
    std::string message;  // the one error message to report, without prefix, or empty
};

// The first real cause is named once: Ghostscript's failure, unless it only
// died of a broken pipe because the page loop had already failed and said why.
JobOutcome judgePipeline(const PipelineEnd& end);

}  // namespace kzmain
