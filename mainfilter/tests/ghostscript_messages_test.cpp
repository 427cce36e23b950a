// SPDX-License-Identifier: Apache-2.0
// Ghostscript's text as the scheduler gets it: only "DEBUG: " lines, with
// nothing inside them that the scheduler could take for a line of its own.
#include "ghostscript_messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "log_capture.h"

namespace {

// What the relay writes for the input, fed in pieces of `piece` bytes.
std::string relayed(const std::string& input, size_t piece)
{
    // The log is declared before the relay that writes to its sink, so it is destroyed after it.
    kztest::LogCapture log;
    kzmain::MessageRelay relay;
    kzmain::startRelayToLog(&relay, log.sink());
    // The last piece may be shorter; min keeps the relay from being handed bytes past the end of
    // the input.
    for (size_t at = 0; at < input.size(); at += piece)
        kzmain::relayBytes(&relay, input.data() + at, std::min(piece, input.size() - at));
    // Must come before the text is read: only here does the relay learn that no more bytes follow,
    // so that it can end an unfinished line and tell how many lines it dropped.
    kzmain::finishRelay(&relay);
    return log.text();
}

TEST(GhostscriptMessages, EveryLineBecomesAHarmlessDebugLine)
{
    const std::string debug = "DEBUG: Ghostscript: ";
    const std::string longText(3000, 'x');
    // The input is a std::string because one case holds a zero byte; its length of 20 is given by
    // hand, as a plain literal would end at that byte.
    const struct {
        const char* what;
        std::string input;
        std::string output;
    } cases[] = {
        {"Ghostscript's own error", "Error: /undefined in foo\nOperand stack:\n",
            debug + "Error: /undefined in foo\n" + debug + "Operand stack:\n"},
        {"a document speaking for the filter", "PPD: *KVMainFilter=\"/tmp/x\"\nSTATE: +media-empty\n",
            debug + "PPD: *KVMainFilter=\"/tmp/x\"\n" + debug + "STATE: +media-empty\n"},
        {"control bytes", std::string("a\rERROR: b\x1b[2J\x7f\tc\0d\n", 20),
            debug + "a\\x0DERROR: b\\x1B[2J\\x7F\\x09c\\x00d\n"},
        {"empty lines", "\n\none\n\n", debug + "one\n"},
        {"UTF-8 kept, a backslash escaped", "Grüße C:\\x41\n", debug + "Grüße C:\\x5Cx41\n"},
        {"no final line end", "last words", debug + "last words\n"},
        // The scheduler would read the tail of a long line as a line of its own.
        {"a long line", longText + "PPD: DefaultPageSize=Legal\nnext\n",
            debug + longText.substr(0, kzmain::kMessageTextLimit - 3) + "...\n" + debug + "next\n"},
        {"a long line of control bytes", std::string(1000, '\x1b') + "\n",
            debug +
                [] {
                    std::string escaped;
                    // Each escape byte becomes the four characters \x1B, and three places are kept
                    // for the dots. The division rounds down, so the cut falls between escapes and
                    // never inside one.
                    for (size_t i = 0; i < (kzmain::kMessageTextLimit - 3) / 4; ++i)
                        escaped += "\\x1B";
                    return escaped;
                }()
                + "...\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A piece longer than the input hands it over in one call. The other two sizes split
        // lines, and single bytes also split the two-byte UTF-8 characters; the output must be the
        // same each time.
        EXPECT_EQ(relayed(c.input, c.input.size() + 1), c.output);
        EXPECT_EQ(relayed(c.input, 1), c.output) << "fed byte by byte";
        EXPECT_EQ(relayed(c.input, 7), c.output) << "fed in pieces";
    }
}

TEST(GhostscriptMessages, AFloodIsCutShortAndCounted)
{
    std::string input;
    // 500 lines over the limit, numbered from 0.
    for (int i = 0; i < kzmain::kMessageLineLimit + 500; ++i)
        input += "ERROR: line " + std::to_string(i) + "\n";
    // Pieces of 4096 bytes hold many lines and may end in the middle of one, so the count has to
    // carry over from call to call.
    std::string output = relayed(input, 4096);
    size_t lines = 0;
    // The search resumes one past each line end found, or it would find the same one forever.
    for (size_t at = 0; (at = output.find('\n', at)) != std::string::npos; ++at)
        ++lines;
    // One more than the limit, for the closing line that gives the number dropped.
    EXPECT_EQ(lines, static_cast<size_t>(kzmain::kMessageLineLimit) + 1);
    EXPECT_NE(output.find("DEBUG: Ghostscript: ERROR: line 999\n"), std::string::npos);
    EXPECT_EQ(output.find("line 1000\n"), std::string::npos);
    // The leading line end makes sure that the count stands on a line of its own.
    const std::string last = "\nDEBUG: Ghostscript: 500 more lines not shown\n";
    EXPECT_EQ(output.substr(output.size() - last.size()), last);
}

}  // namespace
