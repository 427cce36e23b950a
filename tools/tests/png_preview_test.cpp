// SPDX-License-Identifier: Apache-2.0
// kzrasterinfo --png: every page as a PNG picture, read back here with libpng.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>

#include "png_reader.h"
#include "process_runner.h"
#include "raster_test_data.h"
#include "test_files.h"

namespace {

using kztest::Picture;
using kztest::rasterHeader;
using kztest::readPng;

// Rows of a page whose every byte differs from its neighbours.
std::string pattern(size_t bytes, int seed)
{
    std::string rows(bytes, '\0');
    // Neighbouring bytes differ by 37 modulo 256, so swapped samples or shifted rows show up in a
    // comparison. Seed 1 starts 1, 38, 75.
    for (size_t i = 0; i < bytes; ++i)
        rows[i] = static_cast<char>((i * 37 + static_cast<size_t>(seed)) % 256);
    return rows;
}

// The arguments go after the program name; an empty list gives the plain run without pictures.
kztest::ProcessResult runInfo(const std::vector<std::string>& args, const std::string& stream)
{
    kztest::ProcessSpec launch;
    launch.program = KZRASTERINFO;
    launch.argv = {"kzrasterinfo"};
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    launch.stdinData = stream;
    return kztest::runProcess(launch);
}

TEST(PngPreview, ShowsEveryPageAsItsRowsExactly)
{
    struct Page {
        uint32_t width, height;
        int bytesPerPixel, resolution;
        int bitDepth;
        png_uint_32 pixelsPerMetre;
    };
    // The last column is the resolution in dots per inch divided by 0.0254 and rounded: 600 gives
    // 23622 and 300 gives 11811. The pages differ in sample size, shape and resolution, so that
    // settings carried over from one page to the next would be noticed.
    const Page pages[] = {
        {5, 3, 3, 600, 8, 23622},
        {4, 2, 6, 300, 16, 11811},  // 16-bit samples, most significant byte first in both
        {1, 7, 3, 300, 8, 11811},
    };
    std::string stream;
    std::vector<std::string> rows;
    for (const Page& p : pages) {
        // The seed is the number of pages stored so far, 0, 1 and 2, so a picture filled with
        // another page's rows does not match.
        rows.push_back(
            pattern(size_t{p.width} * p.height * static_cast<size_t>(p.bytesPerPixel), static_cast<int>(rows.size())));
        stream += rasterHeader(p.width, p.height, p.bytesPerPixel, p.resolution) + rows.back();
    }
    kztest::TempDir dir;
    kztest::ProcessResult result = runInfo({"--png", dir.file("page")}, stream);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // The same stream is run again without --png, and both runs must print identical text.
    EXPECT_EQ(result.out, runInfo({}, stream).out) << "the page lines stay as they are";

    for (size_t i = 0; i < std::size(pages); ++i) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        Picture picture = readPng(dir.file("page-" + std::to_string(i + 1) + ".png"));
        // Stops the test here if the picture could not be read, since the comparisons below would
        // then say nothing about the pixels.
        ASSERT_TRUE(picture.read);
        EXPECT_EQ(picture.width, pages[i].width);
        EXPECT_EQ(picture.height, pages[i].height);
        EXPECT_EQ(picture.colorType, PNG_COLOR_TYPE_RGB);
        EXPECT_EQ(picture.bitDepth, pages[i].bitDepth);
        EXPECT_EQ(picture.pixelsPerMetreX, pages[i].pixelsPerMetre);
        EXPECT_EQ(picture.pixelsPerMetreY, pages[i].pixelsPerMetre);
        EXPECT_TRUE(picture.rows == rows[i]) << "pixels differ";
    }
    // One file for each page and nothing else, so a leftover temporary file would fail the test.
    EXPECT_EQ(kztest::countEntries(dir.path()), 3);
}

// A resolution from the stream whose pixels per metre PNG cannot hold leaves the picture without one.
TEST(PngPreview, AbsurdResolutionsGiveAPictureWithoutPhysicalSize)
{
    const std::string rows = pattern(2 * 2 * 3, 5);
    // The two large values come to about 79 and 85 billion pixels per metre, far above PNG's limit
    // of 2^31 - 1, while 0 and -600 give no positive density. The run must still succeed, with the
    // pixels intact.
    for (int resolution : {2000000000, -600, 0, 2147483647}) {
        SCOPED_TRACE(resolution);
        kztest::TempDir dir;
        kztest::ProcessResult result = runInfo({"--png", dir.file("p")}, rasterHeader(2, 2, 3, resolution) + rows);
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        Picture picture = readPng(dir.file("p-1.png"));
        ASSERT_TRUE(picture.read);
        EXPECT_EQ(picture.pixelsPerMetreX, 0u);
        EXPECT_TRUE(picture.rows == rows);
    }
}

// A skipped page is no failure: the exit status stays 0 and later pages are still converted.
// Skipped pages keep their numbers, so the only picture is p-3.png and not p-1.png.
TEST(PngPreview, PagesThatCannotBeShownAreNamedAndSkipped)
{
    // 8 bits per pixel is a whole number of bytes, so the stream is fine.
    std::string stream = rasterHeader(3, 2, 1, 600) + std::string(6, 'x') + rasterHeader(4, 0, 3, 600)
        + rasterHeader(2, 2, 3, 600) + std::string(12, 'y');
    kztest::TempDir dir;
    kztest::ProcessResult result = runInfo({"--png", dir.file("p")}, stream);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err,
        "kzrasterinfo: page 1: no preview of a page with 8 bits per pixel\n"
        "kzrasterinfo: page 2: no preview of an empty page\n");
    EXPECT_EQ(kztest::countEntries(dir.path()), 1);
    EXPECT_TRUE(readPng(dir.file("p-3.png")).read);
}

TEST(PngPreview, FailuresAreReportedAndLeaveNoPartialPicture)
{
    kztest::TempDir dir;
    // Each row takes 2 * 3 = 6 bytes, and 3 rows make the 18 bytes after the header.
    const std::string page = rasterHeader(2, 3, 3, 600) + std::string(18, 'z');
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string stream;
        int status;
        std::string err;
        size_t pageLines;
    };
    // In the cut stream 10 row bytes follow the second header: row 1 takes 6, which leaves 4 of 6
    // for row 2. Both page lines are expected even so, because a page's line does not depend on
    // its rows being complete. With the missing folder both lines appear too, but the error only
    // once. A usage error has its own status, 2, and prints no page lines.
    const Case cases[] = {
        {"folder missing", {"--png", dir.file("none/p")}, page + page, 1,
            "kzrasterinfo: cannot write " + dir.file("none/p") + "-1.png: No such file or directory\n", 2},
        {"stream cut inside a page", {"--png", dir.file("cut")}, page + page.substr(0, 44 + 10), 1,
            "kzrasterinfo: page 2: the stream ends inside row 2 of 3, after 4 of 6 bytes\n", 2},
        {"no prefix", {"--png"}, page, 2, "usage: kzrasterinfo [--png PREFIX] [file]\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kztest::ProcessResult result = runInfo(c.args, c.stream);
        EXPECT_EQ(result.exitStatus, c.status);
        // Compared in full, so any additional message would fail the case.
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(kztest::splitLines(result.out).size(), c.pageLines);
    }
    // The cases share one folder, so its files can be checked after the loop. The page completed
    // before the cut keeps its picture; the page that was cut must leave none.
    EXPECT_TRUE(kztest::fileExists(dir.file("cut-1.png")));
    EXPECT_FALSE(kztest::fileExists(dir.file("cut-2.png")));
}

}  // namespace
