// SPDX-License-Identifier: Apache-2.0
// The page stream writes what ppmtokzraster's page loop writes for the same
// PPM stream, however Ghostscript's writes cut it, whatever the cut, the
// sample size and the buffer size; a failed write loses the page without
// counting it, and a stream that ends inside a page loses that page.
#include "page_stream.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "byte_sink.h"
#include "page_loop.h"
#include "raster_test_data.h"
#include "test_files.h"

namespace {

struct Page {
    int width;
    int height;
    int seed;
    int maxval = 255;
    const char* header = nullptr;  // the page's own header text instead of the plain one
};

struct Case {
    const char* name;
    std::vector<Page> pages;
    size_t pieces;  // bytes per write, 0 for one write of everything
    kzraster::ImageableBox box;
    int32_t resolution;
    size_t chunkBytes;
    const char* tail = "";  // after the last page
};

std::string ppmStream(const Case& c)
{
    std::string ppm;
    for (const Page& p : c.pages)
        ppm += (p.header ? std::string(p.header) : kztest::ppmHeader(p.width, p.height, p.maxval))
            + kztest::ppmPixels(p.width, p.height, p.maxval, p.seed);
    return ppm + c.tail;
}

// What the raster filter's page loop makes of the same stream.
std::string expectedStream(const std::string& ppm, const Case& c, const kztest::TempDir& dir)
{
    kztest::writeFile(dir.file("in.ppm"), ppm);
    int in = open(dir.file("in.ppm").c_str(), O_RDONLY | O_CLOEXEC);
    int out = open(dir.file("expected").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    kzraster::RowBuffer rows;
    kzraster::DescriptorSink sink(out);
    EXPECT_EQ(kzraster::convertPages(in, &sink, c.box, c.resolution, &rows, nullptr), 0);
    close(in);
    close(out);
    return kztest::readFile(dir.file("expected"));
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
    const std::string ppm = ppmStream(c);
    const std::string expected = expectedStream(ppm, c, dir);
    int out = open(dir.file("stream").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(out, 0);

    std::vector<off_t> sizeAtReport;
    kzrender::StreamSetup setup;
    setup.box = c.box;
    setup.resolution = c.resolution;
    setup.outFd = out;
    setup.chunkBytes = c.chunkBytes;
    setup.pageDone = [&](int32_t page) {
        struct stat st;
        fstat(out, &st);
        sizeAtReport.push_back(st.st_size);
        EXPECT_EQ(page, static_cast<int32_t>(sizeAtReport.size()));
    };
    {
        kzrender::PageStream stream(setup);
        const size_t piece = c.pieces == 0 ? ppm.size() : c.pieces;
        for (size_t at = 0; at < ppm.size(); at += piece)
            ASSERT_TRUE(stream.write(ppm.data() + at, std::min(piece, ppm.size() - at))) << stream.error();
        EXPECT_TRUE(stream.finish());
        EXPECT_EQ(stream.error(), "");
        EXPECT_EQ(stream.pagesWritten(), static_cast<int32_t>(c.pages.size()));
    }
    close(out);
    const std::string written = kztest::readFile(dir.file("stream"));
    ASSERT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected) << "the streams differ";
    // Each page counts once it is in the stream whole: the last one ends it.
    ASSERT_EQ(sizeAtReport.size(), c.pages.size());
    EXPECT_EQ(sizeAtReport.back(), static_cast<off_t>(expected.size()));
    for (size_t i = 1; i < sizeAtReport.size(); ++i)
        EXPECT_GT(sizeAtReport[i], sizeAtReport[i - 1]);
}

// Pages of 72 dpi Letter are 612 x 792 pixels, cut to 588 x 768.
INSTANTIATE_TEST_SUITE_P(Layouts, PageStreamCases,
    ::testing::Values(Case{"cutOnAllSidesInOneWrite", {{612, 792, 1}}, 0, kLetterBox, 72, 256 << 10},
        Case{"twoPagesInPiecesOfSeven", {{612, 792, 2}, {612, 792, 3}}, 7, kLetterBox, 72, 256 << 10},
        Case{"headersSplitAcrossWrites", {{612, 792, 2}, {612, 792, 3}}, 1835, kLetterBox, 72, 256 << 10},
        Case{"commentsInTheHeader",
            {{612, 792, 4, 255, "P6\n# drawn by hand\n612 #width\n792\n# maxval next\r255\n"},
                {300, 200, 5, 255, "P6 300\t200#\n 255 "}},
            5, kLetterBox, 72, 256 << 10},
        Case{"twoByteSamples", {{612, 792, 6, 65535}}, 4096, kLetterBox, 72, 256 << 10},
        Case{"notCutAcrossRowsFollowEachOther", {{400, 900, 4}}, 1 << 20, kLetterBox, 72, 100000},
        Case{"smallerThanTheBoxKeptWhole", {{300, 200, 6}}, 0, kLetterBox, 72, 256 << 10},
        Case{"aChunkSmallerThanARow", {{612, 792, 7}}, 1 << 20, kLetterBox, 72, 1},
        Case{"moreRowsThanOneWriteTakes", {{20, 2500, 8}}, 1 << 20, {0, 0, 10, 2000}, 72, 64 << 20},
        Case{
            "noImageableWidthHeadersOnly", {{612, 792, 9}, {612, 792, 9}}, 1 << 20, {300, 12, 300, 780}, 72, 256 << 10},
        Case{"aPageWithoutPixels", {{0, 0, 1}, {612, 792, 2}}, 3, kLetterBox, 72, 256 << 10},
        Case{"theSizeChangesBetweenPages", {{612, 792, 10}, {842, 595, 11}, {100, 100, 12}}, 65536, kLetterBox, 72,
            300000},
        Case{"whatFollowsTheLastPageIsNotRead", {{612, 792, 13}}, 1000, kLetterBox, 72, 256 << 10, "P5 1 1 255\n"},
        Case{"threeHundredDpiLetter", {{2550, 3300, 13}}, 1 << 20, kLetterBox, 300, 256 << 10}),
    [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

kzrender::StreamSetup letterSetup(int fd)
{
    kzrender::StreamSetup setup;
    setup.box = kLetterBox;
    setup.resolution = 72;
    setup.outFd = fd;
    return setup;
}

TEST(PageStream, AFailedWriteLosesThePageUncounted)
{
    std::signal(SIGPIPE, SIG_IGN);
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    close(fds[0]);
    int reports = 0;
    kzrender::StreamSetup setup = letterSetup(fds[1]);
    setup.pageDone = [&](int32_t) { ++reports; };
    kzrender::PageStream stream(setup);
    const std::string page = kztest::ppmPage(612, 792, 255, 1);
    EXPECT_FALSE(stream.write(page.data(), page.size()));
    EXPECT_NE(stream.error().find("unable to write the raster output"), std::string::npos) << stream.error();
    EXPECT_EQ(stream.pagesWritten(), 0);
    EXPECT_EQ(reports, 0);
    // The stream stays failed: the next page is not begun.
    EXPECT_FALSE(stream.write(page.data(), page.size()));
    EXPECT_FALSE(stream.finish());
    close(fds[1]);
}

// Past a page's first chunk the rows leave from the bytes handed in: a write
// that fails there fails the stream just the same.
TEST(PageStream, AFailedWriteOfWholeRowsLosesThePageUncounted)
{
    std::signal(SIGPIPE, SIG_IGN);
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    fcntl(fds[1], F_SETPIPE_SZ, 4096);
    // The reader takes a little of the first chunk and goes away: the rows
    // after it meet a pipe that no one reads.
    std::thread reader([&fds] {
        char some[64];
        (void)!read(fds[0], some, sizeof some);
        close(fds[0]);
    });
    int reports = 0;
    kzrender::StreamSetup setup = letterSetup(fds[1]);
    setup.chunkBytes = 1;  // the first chunk is one row
    setup.pageDone = [&](int32_t) { ++reports; };
    kzrender::PageStream stream(setup);
    const std::string page = kztest::ppmPage(612, 792, 255, 1);
    EXPECT_FALSE(stream.write(page.data(), page.size()));
    reader.join();
    EXPECT_NE(stream.error().find("unable to write the raster output: " + std::string(std::strerror(EPIPE))),
        std::string::npos)
        << stream.error();
    EXPECT_EQ(stream.pagesWritten(), 0);
    EXPECT_EQ(reports, 0);
    EXPECT_FALSE(stream.finish());
    close(fds[1]);
}

struct Loss {
    const char* name;
    std::string ppm;
    const char* reason;
};

void PrintTo(const Loss& l, std::ostream* os)
{
    *os << l.name;
}

class LostPages : public ::testing::TestWithParam<Loss> { };

// A page that cannot be whole writes nothing of itself and fails the stream.
TEST_P(LostPages, FailWithTheirReasonAndWriteNothingOfThem)
{
    const Loss& l = GetParam();
    kztest::TempDir dir;
    int out = open(dir.file("stream").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const std::string first = kztest::ppmPage(612, 792, 255, 1);
    const std::string ppm = first + l.ppm;
    {
        kzrender::PageStream stream(letterSetup(out));
        const bool written = stream.write(ppm.data(), ppm.size());
        EXPECT_FALSE(written && stream.finish());
        EXPECT_NE(stream.error().find(l.reason), std::string::npos) << stream.error();
        EXPECT_EQ(stream.pagesWritten(), 1);
    }
    close(out);
    EXPECT_EQ(kztest::readFile(dir.file("stream")).size(), kzraster::kRasterHeaderSize + size_t{588} * 768 * 3);
}

INSTANTIATE_TEST_SUITE_P(Cases, LostPages,
    ::testing::Values(
        Loss{"endsInsideTheRows", kztest::ppmPage(612, 792, 255, 2).substr(0, 100000), "the input ends inside page 2"},
        Loss{"endsInsideTheHeader", "P6 612 79", "the input ends inside the header of page 2"},
        Loss{"maxvalNotANumber", "P6 612 792 x255\n", "has no number for its maxval"},
        Loss{"aCommentTooLong", "P6 612 " + std::string(1, '#') + std::string(3000, 'c') + "\n792 255\n",
            "longer than 2046 bytes at its height"},
        Loss{"anOddMaxval", "P6 612 792 15\n", "has PPM maxval 15"},
        Loss{"aNegativeWidth", "P6 -612 792 255\n", "invalid size of -612 x 792"}),
    [](const ::testing::TestParamInfo<Loss>& p) { return std::string(p.param.name); });

}  // namespace
