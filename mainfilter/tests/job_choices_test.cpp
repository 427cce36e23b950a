// SPDX-License-Identifier: Apache-2.0
#include "blank_pages.h"
#include "job_choices.h"

#include <gtest/gtest.h>

namespace {

TEST(BlankPages, PagesWithoutMarksAreLeftOut)
{
    // The page count matters beside the list: a single blank page and an empty report both give an
    // empty list, but 1 page against 0. effectArguments adds no -sPageList for an empty list, so
    // the list alone cannot say that nothing is to be printed.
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
        EXPECT_TRUE(marked.known);
        EXPECT_EQ(marked.pages, c.pages) << c.report;
        EXPECT_EQ(marked.pageList, c.list) << c.report;
    }
}

// The raster filter knows 300 dpi only as KVOutputMode: it is told when the
// job chose it as Resolution, and only then.
TEST(JobChoices, TheRasterFilterLearnsAResolutionChosenByAnotherName)
{
    // The flag is what asks for the addition; the resolution supplies the value, 300 becoming
    // 300x300.
    kzmain::JobChoices byResolution;
    byResolution.resolution = 300;
    byResolution.rasterNeedsResolution = true;
    EXPECT_EQ(kzmain::rasterOptions("printer-resolution=300x300dpi", byResolution),
        "printer-resolution=300x300dpi KVOutputMode=300x300");
    // Without other options there must be no space in front.
    EXPECT_EQ(kzmain::rasterOptions("", byResolution), "KVOutputMode=300x300");
    kzmain::JobChoices byPrinterName;
    byPrinterName.resolution = 300;
    // The same resolution with the flag left alone: the options pass unchanged, so KVOutputMode is
    // not given twice.
    EXPECT_EQ(kzmain::rasterOptions("KVOutputMode=300x300", byPrinterName), "KVOutputMode=300x300");
}

}  // namespace
