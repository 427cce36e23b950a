// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>
#include <string>

#include "process_runner.h"
#include "raster_test_data.h"
#include "test_files.h"

namespace {

using kztest::rasterHeader;

// Feeds the stream through standard input and passes no arguments, so the program has to read its
// input from there.
kztest::ProcessResult runInfo(const std::string& stream)
{
    kztest::ProcessSpec launch;
    launch.program = KZRASTERINFO;
    launch.argv = {"kzrasterinfo"};
    launch.stdinData = stream;
    return runProcess(launch);
}

// A header followed by exactly the row bytes it promises. The product is computed in size_t from
// its first factor on, so it is not limited to 32 bits.
std::string page(uint32_t w, uint32_t h, int bytesPerPixel, int res)
{
    return rasterHeader(w, h, bytesPerPixel, res)
        + std::string(size_t{w} * h * static_cast<size_t>(bytesPerPixel), 'x');
}

TEST(Kzrasterinfo, PrintsOneLinePerPage)
{
    // The last page has height 0, so its header is followed by no rows and the stream must still
    // end cleanly. It also counts as landscape, since 7 > 0.
    const std::string stream = page(13, 6, 3, 600) + page(5, 4, 6, 300) + rasterHeader(7, 0, 3, 600);
    kztest::ProcessResult r = runInfo(stream);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.err, "");
    // For page 1, 13 pixels of 3 bytes make 39 bytes per line, and 6 such lines make 234 bytes per
    // page.
    EXPECT_EQ(r.out,
        "page 1: width=13 height=6 bitsPerPixel=24 bytesPerLine=39 bytesPerPage=234 "
        "resolutionX=600 resolutionY=600 landscape=1\n"
        "page 2: width=5 height=4 bitsPerPixel=48 bytesPerLine=30 bytesPerPage=120 "
        "resolutionX=300 resolutionY=300 landscape=1\n"
        "page 3: width=7 height=0 bitsPerPixel=24 bytesPerLine=21 bytesPerPage=0 "
        "resolutionX=600 resolutionY=600 landscape=1\n");
}

TEST(Kzrasterinfo, ReportsABrokenStream)
{
    std::string badPerPage = rasterHeader(2, 2, 3, 600);
    // Byte 16 is the low byte of its word, so overwriting this one byte is enough to turn 12 into
    // 13.
    badPerPage[16] = 13;  // bytesPerPage 13 instead of 12
    std::string badConstant = rasterHeader(2, 2, 3, 600);
    badConstant[36] = 0;  // the word that is always 1
    std::string tallLandscape = rasterHeader(2, 3, 3, 600);
    tallLandscape[28] = 1;  // landscape on a page taller than wide
    std::string squareLandscape = rasterHeader(2, 2, 3, 600);
    squareLandscape[28] = 1;  // a square page is not landscape
    // Each stream breaks one rule and is otherwise well formed, so that the message can be traced
    // to that rule. The first case keeps the 44 header bytes and 7 of the 12 row bytes of page 2.
    // Faults placed on a second page also check that the page number in the message moves on.
    const struct {
        const char* name;
        std::string stream;
        std::string message;
    } cases[] = {
        {"rows cut short", page(13, 6, 3, 600) + page(2, 2, 3, 600).substr(0, 44 + 7),
            "page 2: the stream ends after 7 of the page's 12 bytes of rows"},
        {"header cut short", page(2, 2, 3, 600) + std::string(10, '\0'),
            "page 2: the stream ends inside the page header, after 10 of 44 bytes"},
        {"bytes per page", badPerPage + std::string(12, 'x'), "page 1: bytesPerPage does not match"},
        {"constant word", badConstant + std::string(12, 'x'), "page 1: the last three words are not 0, 1, 0"},
        {"landscape, tall", page(2, 2, 3, 600) + tallLandscape + std::string(18, 'x'),
            "page 2: landscape does not match width and height"},
        {"landscape, square", squareLandscape + std::string(12, 'x'),
            "page 1: landscape does not match width and height"},
    };
    for (const auto& c : cases) {
        kztest::ProcessResult r = runInfo(c.stream);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(r.exitStatus, 1);
        // rfind with position 0 can match only at the start, which makes this a prefix test; a
        // case may therefore give just the beginning of its message.
        EXPECT_EQ(r.err.rfind("kzrasterinfo: " + c.message, 0), 0u) << r.err;
    }
}

TEST(Kzrasterinfo, ReadsAFileOrSaysWhyNot)
{
    kztest::TempDir dir;
    kztest::writeFile(dir.file("job.ras"), page(2, 3, 3, 600));
    kztest::ProcessSpec launch;
    launch.program = KZRASTERINFO;
    launch.argv = {"kzrasterinfo", dir.file("job.ras")};
    kztest::ProcessResult r = runProcess(launch);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out.rfind("page 1: width=2 height=3 ", 0), 0u) << r.out;

    // Only the arguments change for the second run. The error must name the file that could not be
    // read, while the rest of its wording is left open.
    launch.argv = {"kzrasterinfo", dir.file("none.ras")};
    r = runProcess(launch);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find("none.ras"), std::string::npos);
}

}  // namespace
