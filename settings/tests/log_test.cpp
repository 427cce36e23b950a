// SPDX-License-Identifier: Apache-2.0
// The message sink and its binding to the scheduler's line protocol.
#include <gtest/gtest.h>

#include <string>

#include "kzsettings.h"
#include "log_capture.h"
#include "log_escape.h"

namespace {

// Checks the two layers that keep a message on one line: the stream sink, which adds the level
// prefix and ends the line, and logEscape, which turns outside text into printable text before it
// is logged. The sink tests send messages through a LogCapture and compare the collected text. The
// escape tests call the functions directly with tables of input, limit and result. The two treat
// line breaks differently: the sink puts a space in their place, while logEscape writes them as
// \x0A and \x0D.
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
    // The first line break must be the last character, which rules out both a message split in two
    // and one whose ending was lost in the cut.
    EXPECT_EQ(text.find('\n'), text.size() - 1);
}

// Whatever a caller forgot to escape, no control byte reaches the channel.
TEST(LogToStream, ControlBytesLeaveEscaped)
{
    kztest::LogCapture log;
    // The backslash before d passes through unchanged, unlike in logEscape. Text that was already
    // escaped can thus go through the sink without its backslashes being escaped again.
    kzLogf(log.sink(), KZ_LOG_DEBUG, "%s", "a\x1b[2Jb\tc\x7f\\d\xc3\xa9");
    EXPECT_EQ(log.text(), "DEBUG: a\\x1B[2Jb\\x09c\\x7F\\d\xc3\xa9\n");
}

TEST(LogEscape, MakesOutsideTextSafeForOneLine)
{
    using namespace std::string_literals;
    // The input is a std::string because one row holds a NUL, which the s suffix keeps. A
    // backslash is escaped too, so \x41 typed by someone cannot be mistaken for an escaped byte.
    // Bytes that are not well-formed UTF-8 are escaped one by one. In the last row the literal is
    // split because the b would otherwise be read as another hex digit.
    const struct {
        const char* name;
        std::string text;
        std::string escaped;
    } cases[] = {
        {"plain text", "/usr/lib/cups/filter/kzmainfilter", "/usr/lib/cups/filter/kzmainfilter"},
        {"line breaks", "A4\nPPD: *PageSize Evil\r", "A4\\x0APPD: *PageSize Evil\\x0D"},
        {"other controls", "\t\x1b[2J\x7f\x01"s, "\\x09\\x1B[2J\\x7F\\x01"},
        {"a NUL inside", "a\0b"s, "a\\x00b"},
        {"the escape character itself", "C:\\x41", "C:\\x5Cx41"},
        {"UTF-8 stays", "Grüße € 🖨", "Grüße € 🖨"},
        {"a stray byte", "a\xff.", "a\\xFF."},
        {"a lone continuation byte", "\x80", "\\x80"},
        {"an overlong form", "\xc0\xaf", "\\xC0\\xAF"},
        {"a character cut at the end", "\xe2\x82", "\\xE2\\x82"},
        {"a surrogate", "\xed\xa0\x80", "\\xED\\xA0\\x80"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        {"a C1 control (NEL)",
            "a\xc2\x85"
            "b",
            "a\\xC2\\x85"
            "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kzsettings::logEscape(c.text), c.escaped);
    }
}

TEST(LogEscape, ALongTextIsCutBetweenCharactersAndMarked)
{
    // The limit counts bytes after escaping. ESC becomes four bytes, so ab and ESC just fit into
    // 6. With a c behind them they need 7, the three dots leave room for 3, the escape does not
    // fit there and the result is ab... with 5 bytes. The three-byte euro sign is likewise kept or
    // dropped as a whole.
    const struct {
        std::string text;
        size_t limit;
        std::string escaped;
    } cases[] = {
        {"abcdef", 6, "abcdef"},
        {"abcdefg", 6, "abc..."},
        {"ab\x1b", 6, "ab\\x1B"},
        {"ab\x1b"
         "c",
            6, "ab..."},
        {"xx\xe2\x82\xacyy", 7, "xx\xe2\x82\xacyy"},
        {"xx\xe2\x82\xacyy", 6, "xx..."},
        {std::string(5000, 'x'), kzsettings::kLogTextLimit, std::string(kzsettings::kLogTextLimit - 3, 'x') + "..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 20) + " in " + std::to_string(c.limit));
        EXPECT_EQ(kzsettings::logEscape(c.text, c.limit), c.escaped);
    }
    // npos lifts the limit: 5000 bytes of four characters each give 20000.
    EXPECT_EQ(kzsettings::logEscape(std::string(5000, '\x1b'), std::string::npos).size(), 20000u);
}

// Line after line into one string of the relay's size: the same texts, and
// its storage stays where it was.
TEST(LogEscape, IntoAStringOfTheLimitsSizeKeepsItsStorage)
{
    std::string out;
    // The room is reserved before the pointer is taken, since a later growth would move the
    // storage and fail the comparison below.
    out.reserve(kzsettings::kLogTextLimit + 4);
    const char* storage = out.data();
    for (const std::string& text : {std::string("first"), std::string(5000, '\x1b'), std::string(5000, 'x'),
             std::string(kzsettings::kLogTextLimit - 1, 'y') + "\xe2\x82\xac", std::string()}) {
        SCOPED_TRACE(text.substr(0, 20));
        kzsettings::logEscapeInto(&out, text);
        EXPECT_EQ(out, kzsettings::logEscape(text));
        EXPECT_EQ(out.data(), storage);
    }
}

TEST(LogEscape, EscapesTheBytesAskedForAsWell)
{
    EXPECT_EQ(kzsettings::logEscape("Q3 \"draft\"", std::string::npos, "\""), "Q3 \\x22draft\\x22");
}

TEST(LogToStream, ANullSinkDropsMessages)
{
    // There are two ways to have no sink, a null pointer and a record without a function. The
    // calls only have to return.
    const KzLog noFunc{nullptr, nullptr};
    kzLogf(nullptr, KZ_LOG_ERROR, "dropped");
    kzLogf(&noFunc, KZ_LOG_ERROR, "dropped");
    kzLogPage(nullptr, 1, 1);
}

}  // namespace
