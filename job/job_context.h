// SPDX-License-Identifier: Apache-2.0
// What a job brings to the print function besides its document and settings:
// where its messages go and how it learns of a cancel. Everything a job
// needs travels here, so that any number of jobs may print at once in one
// process.
#pragma once

#include <functional>
#include <string>

#include "kzsettings.h"

namespace kzjob {

struct JobContext {
    const KzLog* log = nullptr;            // every message of the job, without prefix
    std::function<bool()> cancelled;       // true once the job is to stop; asked at least every 100 ms
    std::string program = "kzmainfilter";  // names the debug lines of the sandbox and the passes
};

// Whether the job has been cancelled; a context without a test never is.
inline bool isCancelled(const JobContext& context)
{
    return context.cancelled && context.cancelled();
}

}  // namespace kzjob
