// SPDX-License-Identifier: Apache-2.0
// ppmtokzraster as the scheduler runs it: a real process, real pipes, real PPDs.
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "error_lines.h"
#include "process_runner.h"
#include "raster_test_data.h"
#include "test_files.h"

namespace {

using kztest::ppmHeader;
using kztest::ppmPage;
using kztest::ppmPixels;
using kztest::rasterHeader;
using kztest::rasterPage;

const std::string kFixtures = KZ_FIXTURE_DIR;
const std::string kFilterPpd = std::string(KZ_SHARED_FIXTURES) + "/filter.ppd";

kztest::ProcessResult runFilter(
    const std::string& input, const std::string& options = "", const std::string& ppd = kFilterPpd)
{
    kztest::ProcessSpec launch;
    launch.program = PPMTOKZRASTER;
    launch.argv = {"kz-queue", "17", "alice", "report", "1", options};
    launch.env["PPD"] = ppd;
    launch.stdinData = input;
    return runProcess(launch);
}

// The "PAGE: " lines of standard error, each with its line feed.
std::string pageLines(const std::string& err)
{
    std::string pages;
    for (const std::string& line : kztest::splitLines(err))
        if (line.rfind("PAGE: ", 0) == 0)
            pages += line + "\n";
    return pages;
}

// A single "ERROR: " line and nothing else on standard error.
void expectOneError(const kztest::ProcessResult& r, const std::string& contains)
{
    kztest::expectOneErrorLine(r.err, contains);
}

// In filter.ppd the default size "Small" is 13 x 6 pixels at 600 dpi and 6 x 3 at 300.
TEST(Ppmtokzraster, ConvertsEveryPageOfAStream)
{
    // Rows grow, shrink and grow again, so the row buffer is replaced and reused.
    const std::string p1 = ppmPixels(20, 10, 255, 1);
    const std::string p2 = ppmPixels(5, 4, 65535, 2);
    const std::string p3 = ppmPixels(30, 8, 255, 3);
    const std::string input = ppmHeader(20, 10, 255) + p1 + ppmHeader(5, 4, 65535) + p2 + "P6 # comment\n30\t8\r255\n"
        + p3 + "trailing bytes, not a page";
    const std::string expected = rasterPage(p1, 20, 3, 3, 2, 13, 6, 600) + rasterPage(p2, 5, 6, 0, 0, 5, 4, 600)
        + rasterPage(p3, 30, 3, 8, 1, 13, 6, 600);
    kztest::ProcessResult r = runFilter(input);
    EXPECT_EQ(r.exitStatus, 0);
    // The scheduler counts each page once it has left, one copy each.
    EXPECT_EQ(pageLines(r.err), "PAGE: 1 1\nPAGE: 2 1\nPAGE: 3 1\n");
    EXPECT_EQ(kztest::withoutProgress(r.err), "");
    EXPECT_TRUE(r.out == expected) << "output differs: " << r.out.size() << " bytes, expected " << expected.size();
}

TEST(Ppmtokzraster, JobOptionsOverTheDefaults)
{
    const std::string pixels = ppmPixels(20, 10, 255, 4);
    const struct {
        const char* options;
        std::string expected;
    } cases[] = {
        {"KVOutputMode=300x300", rasterPage(pixels, 20, 3, 7, 3, 6, 3, 300)},
        {"KVOutputMode=300x300x2", rasterPage(pixels, 20, 3, 3, 2, 13, 6, 600)},  // only the exact name
        {"PageSize=Wide", rasterPage(pixels, 20, 3, 0, 0, 20, 10, 600)},          // 40 x 20: no cut
    };
    for (const auto& c : cases) {
        kztest::ProcessResult r = runFilter(ppmHeader(20, 10, 255) + pixels, c.options);
        EXPECT_EQ(r.exitStatus, 0) << c.options;
        EXPECT_TRUE(r.out == c.expected) << c.options;
    }
}

// libcups maps an IPP media name to the PPD's size through a cache of its own
// (which, for the bundled PPD, leaks inside libcups: the sanitizer build
// suppresses that leak and no other).
TEST(Ppmtokzraster, MediaOptionSelectsThePageSize)
{
    const std::string page = ppmPage(5000, 2, 255, 4);  // cut across by A4, not by Letter
    kztest::ProcessResult byName = runFilter(page, "PageSize=A4", KZ_BUNDLED_PPD);
    kztest::ProcessResult byMedia = runFilter(page, "media=iso_a4_210x297mm", KZ_BUNDLED_PPD);
    kztest::ProcessResult letter = runFilter(page, "", KZ_BUNDLED_PPD);
    EXPECT_EQ(byMedia.exitStatus, 0);
    EXPECT_EQ(kztest::withoutProgress(byMedia.err), "");
    EXPECT_TRUE(byMedia.out == byName.out);
    EXPECT_FALSE(byMedia.out == letter.out);
}

TEST(Ppmtokzraster, EmptyPagesAndStreamsEndingEarly)
{
    const std::string noPages = "WARNING: The document has no pages to print; nothing was sent to the printer.\n";
    const struct {
        const char* name;
        std::string input;
        std::string expected;
    } cases[] = {
        {"empty input", "", ""},
        {"not a PPM", "P5 1 1 255\nx", ""},
        {"stray line feed before the next page", ppmPage(2, 2, 255, 5) + "\n" + ppmPage(2, 2, 255, 6),
            rasterPage(ppmPixels(2, 2, 255, 5), 2, 3, 0, 0, 2, 2, 600)},
        {"height 0", ppmHeader(7, 0, 255), rasterHeader(7, 0, 3, 600)},
        // No pixel bytes follow a page of width 0: the next header comes right after it.
        {"width 0", ppmHeader(0, 3, 255) + ppmPage(1, 1, 255, 7),
            rasterHeader(0, 3, 3, 600) + rasterPage(ppmPixels(1, 1, 255, 7), 1, 3, 0, 0, 1, 1, 600)},
    };
    for (const auto& c : cases) {
        kztest::ProcessResult r = runFilter(c.input);
        EXPECT_EQ(r.exitStatus, 0) << c.name;
        // A job without a page says so, where the user sees it.
        EXPECT_EQ(kztest::withoutProgress(r.err), c.expected.empty() ? noPages : "") << c.name;
        EXPECT_TRUE(r.out == c.expected) << c.name;
    }
}

TEST(Ppmtokzraster, ReadsTheFileArgument)
{
    kztest::TempDir dir;
    const std::string pixels = ppmPixels(20, 10, 255, 8);
    kztest::writeFile(dir.file("job.ppm"), ppmHeader(20, 10, 255) + pixels);
    kztest::ProcessSpec launch;
    launch.program = PPMTOKZRASTER;
    launch.argv = {"kz-queue", "17", "alice", "report", "1", "", dir.file("job.ppm")};
    launch.env["PPD"] = kFilterPpd;
    launch.stdinData = ppmPage(2, 2, 255, 9);  // ignored
    kztest::ProcessResult r = runProcess(launch);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_TRUE(r.out == rasterPage(pixels, 20, 3, 3, 2, 13, 6, 600));
}

TEST(Ppmtokzraster, StartUpFailures)
{
    kztest::TempDir dir;
    mkdir(dir.file("dir").c_str(), 0755);
    kztest::writeFile(dir.file("broken.ppd"), "not a PPD\n");
    const std::vector<std::string> base = {"kz-queue", "17", "alice", "report", "1", ""};
    const struct {
        const char* name;
        std::vector<std::string> argv;
        std::optional<std::string> ppd;
        int status;
        std::string err;  // the whole of standard error, or a part of its one line
        bool exact;
    } cases[] = {
        {"too few arguments", {"kz-queue", "17", "alice", "report", "1"}, kFilterPpd, 1,
            "ERROR: ppmtokzraster job-id user title copies options [file]\n", true},
        {"too many arguments", {"kz-queue", "17", "alice", "report", "1", "", "a", "b"}, kFilterPpd, 1,
            "ERROR: ppmtokzraster job-id user title copies options [file]\n", true},
        {"missing input file", {"kz-queue", "17", "alice", "report", "1", "", dir.file("none.ppm")}, kFilterPpd, 1,
            "ERROR: unable to open raster file.\n", true},
        {"PPD unset", base, std::nullopt, 1, "PPD", false},
        {"PPD missing", base, dir.file("none.ppd"), 1, dir.file("none.ppd"), false},
        {"not a PPD", base, dir.file("broken.ppd"), 1, dir.file("broken.ppd"), false},
        // The path is the environment's: it cannot start a line of its own.
        {"PPD path with a line break", base, dir.file("none\nPPD: x.ppd"), 1, "none\\x0APPD: x.ppd", false},
        {"no page size marked", base, kFixtures + "/no-default-size.ppd", 255,
            "ERROR: No PageSize & PageRegion specified.\n", true},
        {"page size without a size record", {"kz-queue", "17", "alice", "report", "1", "PageRegion=RegionOnly"},
            kFilterPpd, 255, "\"RegionOnly\"", false},
    };
    for (const auto& c : cases) {
        kztest::ProcessSpec launch;
        launch.program = PPMTOKZRASTER;
        launch.argv = c.argv;
        launch.env["PPD"] = c.ppd;
        launch.stdinData = ppmPage(2, 2, 255, 1);
        kztest::ProcessResult r = runProcess(launch);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(r.exitStatus, c.status);
        EXPECT_EQ(r.out, "");
        if (c.exact) {
            EXPECT_EQ(r.err, c.err);
        } else {
            expectOneError(r, c.err);
        }
    }
}

// Pages the printer cannot take end the job before their header; earlier pages stay whole.
TEST(Ppmtokzraster, RefusesPagesItCannotRead)
{
    const std::string first = ppmPage(20, 10, 255, 1);
    const std::string firstOut = rasterPage(ppmPixels(20, 10, 255, 1), 20, 3, 3, 2, 13, 6, 600);
    const struct {
        std::string page;
        std::string message;
    } cases[] = {
        {ppmPage(4, 4, 0, 2), "maxval 0"}, {ppmPage(4, 4, 1, 2), "maxval 1"}, {ppmPage(4, 4, 3, 2), "maxval 3"},
        {ppmPage(4, 4, 254, 2), "maxval 254"}, {ppmPage(4, 4, 256, 2), "maxval 256"},
        {ppmPage(4, 4, 1023, 2), "maxval 1023"}, {ppmPage(4, 4, 65534, 2), "maxval 65534"},
        {"P6 -4 4 255\n" + std::string(48, 'x'), "-4 x 4"}, {"P6 4 -1 255\n", "4 x -1"},
        {"P6 715827883 1 255\n", "too large"},   // 3 bytes a pixel overflow a row
        {"P6 1000 1000000 255\n", "too large"},  // the page's byte count overflows
    };
    for (const auto& c : cases) {
        kztest::ProcessResult r = runFilter(first + c.page);
        SCOPED_TRACE(c.message);
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_TRUE(r.out == firstOut);
        expectOneError(r, c.message);
    }
}

TEST(Ppmtokzraster, InputEndingInsideThePixelRowsFails)
{
    const std::string pixels = ppmPixels(20, 10, 255, 3);
    kztest::ProcessResult r = runFilter(ppmPage(20, 10, 255, 1) + ppmHeader(20, 10, 255) + pixels.substr(0, 245));
    EXPECT_EQ(r.exitStatus, 1);
    expectOneError(r, "page 2");
    // The second page got its header and the kept rows that were complete (rows 2 and 3).
    const std::string firstOut = rasterPage(ppmPixels(20, 10, 255, 1), 20, 3, 3, 2, 13, 6, 600);
    const std::string secondOut = rasterPage(pixels, 20, 3, 3, 2, 13, 6, 600);
    EXPECT_TRUE(r.out == firstOut + secondOut.substr(0, 44 + 2 * 39));
}

TEST(Ppmtokzraster, ReadErrorFails)
{
    kztest::TempDir dir;
    kztest::ProcessSpec launch;
    launch.program = PPMTOKZRASTER;
    launch.argv = {"kz-queue", "17", "alice", "report", "1", "", dir.path()};  // a folder opens but cannot be read
    launch.env["PPD"] = kFilterPpd;
    kztest::ProcessResult r = runProcess(launch);
    EXPECT_EQ(r.exitStatus, 1);
    expectOneError(r, "Is a directory");
}

TEST(Ppmtokzraster, OutputThatCannotBeWrittenFails)
{
    // Letter keeps these pages whole: more than the filter's 1 MiB output pipe holds.
    const std::string big = ppmPage(700, 700, 255, 1);
    const struct {
        const char* name;
        std::string input;
        std::string stdoutPath;
        size_t closeAfter;
    } cases[] = {
        {"full device, header only", ppmHeader(5, 0, 255), "/dev/full", 0},
        {"full device", ppmPage(20, 10, 255, 1), "/dev/full", 0},
        {"full device, rows moved whole", big, "/dev/full", 0},
        {"reader goes away", big + big, "", 100},
    };
    for (const auto& c : cases) {
        kztest::ProcessSpec launch;
        launch.program = PPMTOKZRASTER;
        launch.argv = {"kz-queue", "17", "alice", "report", "1", "PageSize=Letter"};
        launch.env["PPD"] = KZ_BUNDLED_PPD;
        launch.stdinData = c.input;
        launch.stdoutPath = c.stdoutPath;
        launch.closeStdoutAfter = c.closeAfter;
        kztest::ProcessResult r = runProcess(launch);
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(r.exited) << "signal " << r.termSignal;
        EXPECT_EQ(r.exitStatus, 1);
        expectOneError(r, "write");
    }
}

}  // namespace

#ifndef KZ_SANITIZED  // the sanitizers reserve more address space than this limit allows
TEST(Ppmtokzraster, RowThatCannotBeAllocatedFails)
{
    kztest::ProcessSpec launch;
    launch.program = "/bin/sh";
    launch.argv
        = {"sh", "-c", "ulimit -v 262144 && exec \"$0\" \"$@\"", PPMTOKZRASTER, "17", "alice", "report", "1", ""};
    launch.env["PPD"] = kFilterPpd;
    launch.stdinData = ppmPage(20, 10, 255, 1) + "P6 100000000 1 255\n";  // a 300 MB row
    kztest::ProcessResult r = runProcess(launch);
    EXPECT_EQ(r.exitStatus, 1);
    expectOneError(r, "allocate");
}
#endif
