// SPDX-License-Identifier: Apache-2.0
// The message sink and its binding to the scheduler's line protocol.
#include <gtest/gtest.h>

#include <string>

#include "kzsettings.h"
#include "log_capture.h"

namespace {

TEST(LogToStream, OneLinePerMessageWithItsCupsPrefix)
{
    kztest::LogCapture log;
    kzLogf(log.sink(), KZ_LOG_ERROR, "page %d is too large", 3);
    kzLogf(log.sink(), KZ_LOG_WARNING, "%s", "no pages");
    kzLogf(log.sink(), KZ_LOG_INFO, "Printed page 1");
    kzLogf(log.sink(), KZ_LOG_DEBUG, "600 dpi");
    kzLogPage(log.sink(), 2, 1);
    // A line break inside a message must not start a command of its own.
    kzLogf(log.sink(), KZ_LOG_ERROR, "name \"%s\"", "A4\nPPD: *PageSize Evil\r");
    EXPECT_EQ(log.text(),
        "ERROR: page 3 is too large\n"
        "WARNING: no pages\n"
        "INFO: Printed page 1\n"
        "DEBUG: 600 dpi\n"
        "PAGE: 2 1\n"
        "ERROR: name \"A4 PPD: *PageSize Evil \"\n");
}

TEST(LogToStream, ALongMessageIsCutButStaysOneLine)
{
    kztest::LogCapture log;
    kzLogf(log.sink(), KZ_LOG_ERROR, "%s", std::string(5000, 'x').c_str());
    const std::string text = log.text();
    EXPECT_EQ(text.rfind("ERROR: xxx", 0), 0u);
    EXPECT_EQ(text.find('\n'), text.size() - 1);
}

TEST(LogToStream, ANullSinkDropsMessages)
{
    const KzLog noFunc{nullptr, nullptr};
    kzLogf(nullptr, KZ_LOG_ERROR, "dropped");
    kzLogf(&noFunc, KZ_LOG_ERROR, "dropped");
    kzLogPage(nullptr, 1, 1);
}

}  // namespace
