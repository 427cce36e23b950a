// SPDX-License-Identifier: Apache-2.0
#include "blank_pages.h"

#include <gtest/gtest.h>

namespace {

TEST(BlankPages, PagesWithoutMarksAreLeftOut)
{
    // Each %%BoundingBox line stands for one page and the %%HiResBoundingBox lines add none: the
    // first report has three pages, the second with a box of zeros, which gives "1,3". Other text,
    // such as a warning, is passed over.
    const struct {
        const char* report;
        int pages;
        const char* list;
    } cases[] = {
        {"%%BoundingBox: 71 71 173 173\n%%HiResBoundingBox: 72.0 72.0 172.0 172.0\n%%BoundingBox: 0 0 0 0\n"
         "%%HiResBoundingBox: 0.000000 0.000000 0.000000 0.000000\n%%BoundingBox: 299 299 311 311\n",
            3, "1,3"},
        {"%%BoundingBox: 0 0 0 0\n", 1, ""},
        {"GPL Ghostscript: a warning\n%%BoundingBox: 0 0 10 10\n", 1, "1"},
        {"", 0, ""},
    };
    for (const auto& c : cases) {
        kzmain::MarkedPages marked = kzmain::markedPagesFromReport(c.report);
        // Holds for the empty report too: no pages is still an answer.
        EXPECT_TRUE(marked.known);
        EXPECT_EQ(marked.pages, c.pages) << c.report;
        EXPECT_EQ(marked.pageList, c.list) << c.report;
    }
}
}  // namespace
