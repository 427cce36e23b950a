// SPDX-License-Identifier: Apache-2.0
// How the filters report a failure: exactly one line on standard error,
// beginning "ERROR: " and ended by a newline, besides the progress lines
// that report on a job rather than on a failure.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace kztest {

// The text without its progress lines ("PAGE: ", "INFO: ", "DEBUG: "); the
// number of "PAGE: " lines in pageLines, if given.
inline std::string withoutProgress(const std::string& text, int* pageLines = nullptr)
{
    std::string kept;
    int pages = 0;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(start, end - start);
        if (line.rfind("PAGE: ", 0) == 0)
            ++pages;
        else if (line.rfind("INFO: ", 0) != 0 && line.rfind("DEBUG: ", 0) != 0)
            kept += line;
        start = end;
    }
    if (pageLines)
        *pageLines = pages;
    return kept;
}

// The text is one "ERROR: " line that contains `contains`, with its newline.
// The fuzz targets use this test alone.
inline bool isOneErrorLine(const std::string& text, const std::string& contains = "")
{
    return text.rfind("ERROR: ", 0) == 0 && text.find('\n') == text.size() - 1
        && text.find(contains) != std::string::npos;
}

// Standard error is one "ERROR: " line that contains `contains`, besides any
// progress lines.
inline void expectOneErrorLine(const std::string& err, const std::string& contains)
{
    EXPECT_TRUE(isOneErrorLine(withoutProgress(err), contains))
        << "expected one ERROR line containing \"" << contains << "\", got:\n"
        << err;
}

}  // namespace kztest
