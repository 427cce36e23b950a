// SPDX-License-Identifier: Apache-2.0
// What every row of the fault table checks: how the program ended, that a
// failure is told in exactly one "ERROR: " line, and that nothing is left.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "error_lines.h"
#include "process_runner.h"
#include "test_files.h"

namespace kzfault {

// Exited by itself with status; error empty: standard error stays empty,
// otherwise it is one line beginning "ERROR: " that contains error.
inline void expectEnd(const kztest::ProcessResult& r, int status, const std::string& error)
{
    ASSERT_TRUE(r.exited) << "killed by signal " << r.termSignal;
    EXPECT_EQ(r.exitStatus, status) << r.err;
    if (error.empty()) {
        EXPECT_EQ(kztest::withoutProgress(r.err), "");
        return;
    }
    kztest::expectOneErrorLine(r.err, error);
}

inline void expectEmpty(const std::string& folder)
{
    EXPECT_EQ(kztest::countEntries(folder), 0) << "left behind in " << folder;
}

}  // namespace kzfault
