// How the filters report a failure: exactly one line on standard error,
// beginning "ERROR: " and ended by a newline.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace kztest {

// The text is one "ERROR: " line that contains `contains`, with its newline.
// The fuzz targets use this test alone.
inline bool isOneErrorLine(const std::string& text, const std::string& contains = "")
{
    return text.rfind("ERROR: ", 0) == 0 && text.find('\n') == text.size() - 1
        && text.find(contains) != std::string::npos;
}

// Standard error is one "ERROR: " line that contains `contains`.
inline void expectOneErrorLine(const std::string& err, const std::string& contains)
{
    EXPECT_TRUE(isOneErrorLine(err, contains)) << "expected one ERROR line containing \"" << contains << "\", got:\n"
                                               << err;
}

}  // namespace kztest
