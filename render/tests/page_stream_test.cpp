// SPDX-License-Identifier: Apache-2.0
// The page stream writes what ppmtokzraster's page loop writes for the same
// pixels, whatever the device's row stride, the cut, the copies and the
// buffer size; a failed write loses the page without counting it.
#include "page_stream.h"

#include <gtest/gtest.h>

#include <ostream>

#include <csignal>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "page_loop.h"
#include "raster_test_data.h"
#include "test_files.h"

namespace {

struct Page {
    int width;
    int height;
    int seed;
};

struct Case {
    const char* name;
    std::vector<Page> pages;
    int stridePadding;  // bytes after each row in the device's rows
    kzraster::ImageableBox box;
    int32_t resolution;
    int copies;
    size_t chunkBytes;
};

// What the raster filter's page loop makes of the same pages as PPM.
std::string expectedStream(const Case& c, const kztest::TempDir& dir)
{
    std::string ppm;
    for (const Page& p : c.pages)
        for (int copy = 0; copy < c.copies; ++copy)
            ppm += kztest::ppmPage(p.width, p.height, 255, p.seed);
    kztest::writeFile(dir.file("in.ppm"), ppm);
    ppd_size_t size{};
    size.left = static_cast<float>(c.box.left);
    size.bottom = static_cast<float>(c.box.bottom);
    size.right = static_cast<float>(c.box.right);
    size.top = static_cast<float>(c.box.top);
    int in = open(dir.file("in.ppm").c_str(), O_RDONLY | O_CLOEXEC);
    int out = open(dir.file("expected").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    kzraster::RowBuffer rows;
    EXPECT_EQ(kzraster::convertPages(in, out, size, c.resolution, &rows, nullptr), 0);
    close(in);
    close(out);
    return kztest::readFile(dir.file("expected"));
}

// Plays Ghostscript: fills each rectangle from the page's pixels, and the
// stride's padding with bytes that must never reach the stream.
void render(kzrender::PageStream* stream, const Page& page, int stride, int* rectangles)
{
    const std::string pixels = kztest::ppmPixels(page.width, page.height, 255, page.seed);
    stream->setPageSize(page.width, page.height, stride);
    kzrender::PageRectangle r;
    while (stream->nextRectangle(&r)) {
        ++*rectangles;
        ASSERT_EQ(r.x, 0);
        ASSERT_EQ(r.width, page.width);
        ASSERT_EQ(r.raster, stride);
        for (int row = 0; row < r.height; ++row) {
            unsigned char* to = r.memory + static_cast<size_t>(row) * static_cast<size_t>(r.raster);
            std::memcpy(to, pixels.data() + static_cast<size_t>(r.y + row) * static_cast<size_t>(page.width) * 3,
                static_cast<size_t>(page.width) * 3);
            std::memset(to + page.width * 3, 0xEE, static_cast<size_t>(stride - page.width * 3));
        }
    }
}

const kzraster::ImageableBox kLetterBox{12, 12, 600, 780};

// Named by their names in test output, not by their bytes.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class PageStreamCases : public ::testing::TestWithParam<Case> { };

TEST_P(PageStreamCases, WritesWhatThePageLoopWrites)
{
    const Case& c = GetParam();
    kztest::TempDir dir;
    const std::string expected = expectedStream(c, dir);
    int out = open(dir.file("stream").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(out, 0);

    std::vector<off_t> sizeAtReport;
    kzrender::StreamSetup setup;
    setup.box = c.box;
    setup.resolution = c.resolution;
    setup.copies = c.copies;
    setup.outFd = out;
    setup.chunkBytes = c.chunkBytes;
    setup.pageDone = [&](int32_t page) {
        struct stat st;
        fstat(out, &st);
        sizeAtReport.push_back(st.st_size);
        EXPECT_EQ(page, static_cast<int32_t>(sizeAtReport.size()));
    };
    int rectangles = 0;
    {
        kzrender::PageStream stream(setup);
        for (const Page& page : c.pages)
            render(&stream, page, page.width * 3 + c.stridePadding, &rectangles);
        EXPECT_EQ(stream.error(), "");
        EXPECT_EQ(stream.pagesWritten(), static_cast<int32_t>(c.pages.size()) * c.copies);
    }
    close(out);
    const std::string written = kztest::readFile(dir.file("stream"));
    ASSERT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected) << "the streams differ";
    // Each page counts once it is in the stream whole: the last one ends it.
    ASSERT_EQ(sizeAtReport.size(), c.pages.size() * static_cast<size_t>(c.copies));
    EXPECT_EQ(sizeAtReport.back(), static_cast<off_t>(expected.size()));
    for (size_t i = 1; i < sizeAtReport.size(); ++i)
        EXPECT_GT(sizeAtReport[i], sizeAtReport[i - 1]);
}

// Pages of 72 dpi Letter are 612 x 792 pixels, cut to 588 x 768.
INSTANTIATE_TEST_SUITE_P(Layouts, PageStreamCases,
    ::testing::Values(Case{"cutOnAllSidesPaddedRows", {{612, 792, 1}}, 4, kLetterBox, 72, 1, 256 << 10},
        Case{"twoCopiesOfTwoPages", {{612, 792, 2}, {612, 792, 3}}, 4, kLetterBox, 72, 2, 256 << 10},
        Case{"notCutAcrossRowsFollowEachOther", {{400, 900, 4}}, 0, kLetterBox, 72, 1, 100000},
        Case{"notCutAcrossPaddedRows", {{401, 900, 5}}, 5, kLetterBox, 72, 1, 100000},
        Case{"smallerThanTheBoxKeptWhole", {{300, 200, 6}}, 0, kLetterBox, 72, 1, 256 << 10},
        Case{"aChunkSmallerThanARow", {{612, 792, 7}}, 4, kLetterBox, 72, 1, 1},
        Case{"moreRowsThanOneWriteTakes", {{20, 2500, 8}}, 4, {0, 0, 10, 2000}, 72, 1, 64 << 20},
        Case{"noImageableWidthHeadersOnly", {{612, 792, 9}}, 4, {300, 12, 300, 780}, 72, 2, 256 << 10},
        Case{"theSizeChangesBetweenPages", {{612, 792, 10}, {842, 595, 11}, {100, 100, 12}}, 4, kLetterBox, 72, 1,
            300000},
        Case{"threeHundredDpiLetter", {{2550, 3300, 13}}, 2, kLetterBox, 300, 1, 256 << 10}),
    [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

TEST(PageStream, AFailedWriteLosesThePageUncounted)
{
    std::signal(SIGPIPE, SIG_IGN);
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    close(fds[0]);
    int reports = 0;
    kzrender::StreamSetup setup;
    setup.box = kLetterBox;
    setup.resolution = 72;
    setup.outFd = fds[1];
    setup.pageDone = [&](int32_t) { ++reports; };
    kzrender::PageStream stream(setup);
    int rectangles = 0;
    render(&stream, {612, 792, 1}, 1840, &rectangles);
    EXPECT_NE(stream.error().find("cannot write the raster stream"), std::string::npos) << stream.error();
    EXPECT_EQ(stream.pagesWritten(), 0);
    EXPECT_EQ(reports, 0);
    // The stream stays failed: the next page is not begun.
    kzrender::PageRectangle r;
    stream.setPageSize(612, 792, 1840);
    EXPECT_FALSE(stream.nextRectangle(&r));
    close(fds[1]);
}

TEST(PageStream, RefusesRowsNarrowerThanTheirPixels)
{
    kztest::TempDir dir;
    int out = open(dir.file("stream").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    kzrender::StreamSetup setup;
    setup.box = kLetterBox;
    setup.resolution = 72;
    setup.outFd = out;
    kzrender::PageStream stream(setup);
    stream.setPageSize(612, 792, 612 * 3 - 1);
    kzrender::PageRectangle r;
    EXPECT_FALSE(stream.nextRectangle(&r));
    EXPECT_NE(stream.error().find("rows of 1835 bytes"), std::string::npos) << stream.error();
    close(out);
    EXPECT_EQ(kztest::readFile(dir.file("stream")), "");
}

}  // namespace
