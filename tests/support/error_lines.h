// How the filters report a failure: exactly one line on standard error,
// beginning "ERROR: " and ended by a newline.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "process_runner.h"

namespace kztest {

// Standard error is one "ERROR: " line that contains `contains`.
inline void expectOneErrorLine(const std::string& err, const std::string& contains)
{
    std::vector<std::string> lines = splitLines(err);
    ASSERT_EQ(lines.size(), 1u) << err;
    EXPECT_EQ(lines[0].rfind("ERROR: ", 0), 0u) << err;
    EXPECT_NE(lines[0].find(contains), std::string::npos) << err;
    EXPECT_EQ(err.back(), '\n');
}

}  // namespace kztest
