// SPDX-License-Identifier: Apache-2.0
// The job's verdict from how Ghostscript and the raster filter ended.
#pragma once

#include <string>

#include "pipeline.h"

namespace kzmain {

struct JobOutcome {
    int status;           // the main filter's exit status
    std::string message;  // the one "ERROR: " line to write, or empty
};

// A cancelled job fails quietly. Otherwise the first real cause is named once:
// Ghostscript's failure, unless it only died of a broken pipe because the
// raster filter had already failed and said why.
JobOutcome judgePipeline(const PipelineEnd& end);

}  // namespace kzmain
