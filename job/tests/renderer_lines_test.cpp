// SPDX-License-Identifier: Apache-2.0
// kzrender's standard error split into Ghostscript's text, pages and
// reasons, whichever way its bytes are cut.
#include "renderer_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Collects what each handler received. The three kinds are kept apart, so the order between text
// and pages is not recorded.
struct Split {
    std::string ghostscript;
    std::vector<int32_t> pages;
    std::vector<std::string> own;
};

// Runs the whole text through one splitter in pieces of the given size, which must be above 0 or
// the loop would not advance. The handlers write into the local result by reference, so it is
// declared before the splitter that calls them.
Split split(const std::string& bytes, size_t piece)
{
    Split out;
    kzjob::RendererLineHandlers handlers;
    handlers.ghostscript = [&out](const char* text, size_t length) { out.ghostscript.append(text, length); };
    handlers.pageDone = [&out](int32_t page) { out.pages.push_back(page); };
    handlers.own = [&out](const std::string& line) { out.own.push_back(line); };
    kzjob::RendererLines lines(handlers);
    // The last piece may be shorter: 10 bytes in pieces of 3 go in as 3, 3, 3 and 1.
    for (size_t at = 0; at < bytes.size(); at += piece)
        lines.feed(bytes.data() + at, std::min(piece, bytes.size() - at));
    lines.finish();
    return out;
}

// A "gs+ " line continues the "gs: " line before it, so "abc", a page and "def" come out as
// "abcdef" with no line end between. A malformed page number is no page: its text goes to the own
// lines without the prefix.
TEST(RendererLines, EachLineGoesWhereItsPrefixSays)
{
    const struct {
        const char* what;
        std::string bytes;
        std::string ghostscript;
        std::vector<int32_t> pages;
        std::vector<std::string> own;
    } cases[] = {
        {"text and pages", "gs: Loading font\nkzrender: page 1\ngs: more\nkzrender: page 2\n", "Loading font\nmore\n",
            {1, 2}, {}},
        {"a reason", "kzrender: Ghostscript ended with -100; 0 pages went out whole\n", "", {},
            {"Ghostscript ended with -100; 0 pages went out whole"}},
        // What a document prints behind "gs: " stays its text.
        {"a document posing as kzrender", "gs: kzrender: page 9\n", "kzrender: page 9\n", {}, {}},
        {"a line of neither kind", "*** stack smashing\nkz\n", "*** stack smashing\nkz\n", {}, {}},
        {"not a page number", "kzrender: page 1x\nkzrender: page \n", "", {}, {"page 1x", "page "}},
        {"a line cut by a page and going on", "gs: abc\nkzrender: page 1\ngs+ def\ngs: x\n", "abcdef\nx\n", {1}, {}},
        {"a last line without its end", "gs: end\nkzrender: page 3", "end\n", {3}, {}},
    };
    for (const auto& c : cases) {
        // Single bytes and threes cut through prefixes and numbers, while 4096 takes each case
        // whole; the results must be equal.
        for (size_t piece : {size_t{1}, size_t{3}, size_t{4096}}) {
            SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
            const Split s = split(c.bytes, piece);
            EXPECT_EQ(s.ghostscript, c.ghostscript);
            EXPECT_EQ(s.pages, c.pages);
            EXPECT_EQ(s.own, c.own);
        }
    }
}

// The line arrives over several pieces of 700 bytes, and only its first 1024 characters are kept.
// The rest must be discarded up to the line end, neither reported as a second line nor allowed to
// hide the page that follows.
TEST(RendererLines, AnOverlongLineOfItsOwnIsCut)
{
    const Split s = split("kzrender: " + std::string(5000, 'x') + "\nkzrender: page 1\n", 700);
    // An assertion that stops the test, because the next line reads the first element.
    ASSERT_EQ(s.own.size(), 1u);
    EXPECT_EQ(s.own[0].size(), 1024u);
    EXPECT_EQ(s.pages, std::vector<int32_t>{1});
}

}  // namespace
