// SPDX-License-Identifier: Apache-2.0
// kzmainfilter as the prefilter starts it: real Ghostscript, the filters in
// one folder, real pipes and signals.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

#include "background_process.h"
#include "process_runner.h"
#include "raster_header.h"
#include "sandbox.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;
using kztest::BackgroundProcess;
using kztest::BackgroundSpec;
using kztest::ProcessResult;
using kztest::ProcessSpec;

// A page of the printer's stream: the header words we look at and the rows.
struct RasterPage {
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t bitsPerPixel = 0;
    int32_t bytesPerLine = 0;
    int32_t resolution = 0;
    std::string rows;
};

// The pages of a raster stream; fails the test unless it splits into whole pages.
std::vector<RasterPage> readRaster(const std::string& data)
{
    std::vector<RasterPage> pages;
    size_t at = 0;
    while (at < data.size()) {
        if (data.size() - at < kzraster::kRasterHeaderSize) {
            ADD_FAILURE() << "stream ends inside a page header";
            break;
        }
        const kzraster::RasterPageHeader h
            = kzraster::decodeRasterHeader(reinterpret_cast<const unsigned char*>(data.data() + at));
        RasterPage page;
        page.width = h.width;
        page.height = h.height;
        page.bitsPerPixel = h.bitsPerPixel;
        page.bytesPerLine = h.bytesPerLine;
        page.resolution = h.resolutionX;
        size_t size = static_cast<size_t>(h.bytesPerPage);
        at += kzraster::kRasterHeaderSize;
        if (data.size() - at < size) {
            ADD_FAILURE() << "stream ends inside page " << pages.size() + 1;
            break;
        }
        page.rows = data.substr(at, size);
        at += size;
        pages.push_back(std::move(page));
    }
    return pages;
}

std::string pixel(const RasterPage& page, long x, long y)
{
    size_t at = static_cast<size_t>(y) * static_cast<size_t>(page.bytesPerLine) + static_cast<size_t>(x) * 3;
    if (x < 0 || y < 0 || x >= static_cast<long>(page.width) || y >= static_cast<long>(page.height))
        return "outside";
    char text[16];
    std::snprintf(text, sizeof text, "%02x%02x%02x", static_cast<unsigned char>(page.rows[at]),
        static_cast<unsigned char>(page.rows[at + 1]), static_cast<unsigned char>(page.rows[at + 2]));
    return text;
}

// A document whose every page has a black square of 36 points whose lower left
// corner is 72 points from the paper's left and bottom edges.
std::string markedDocument(int pages)
{
    std::string ps = "%!PS-Adobe-3.0\n%%Pages: " + std::to_string(pages) + "\n%%EndComments\n";
    for (int i = 1; i <= pages; ++i)
        ps += "%%Page: " + std::to_string(i) + " " + std::to_string(i) + "\n0 setgray 72 72 36 36 rectfill showpage\n";
    return ps + "%%EOF\n";
}

// A PDF of the given pages, each page's content stream as given, with a
// correct cross-reference table.
std::string pdfDocument(const std::vector<std::string>& contents)
{
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    for (size_t i = 0; i < contents.size(); ++i) {
        size_t page = objects.size() + 1;
        kids += std::to_string(page) + " 0 R ";
        objects.push_back(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 283 420] /Contents " + std::to_string(page + 1) + " 0 R >>");
        objects.push_back(
            "<< /Length " + std::to_string(contents[i].size()) + " >>\nstream\n" + contents[i] + "\nendstream");
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(contents.size()) + " >>";
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char entry[24];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        pdf += entry;
    }
    return pdf + "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + std::to_string(xref) + "\n%%EOF\n";
}

std::string lastErrorLine(const std::string& err)
{
    std::string last;
    for (const std::string& line : kztest::splitLines(err))
        if (line.rfind("ERROR: ", 0) == 0)
            last = line;
    return last;
}

int errorLineCount(const std::string& err)
{
    int count = 0;
    for (const std::string& line : kztest::splitLines(err))
        count += line.rfind("ERROR: ", 0) == 0;
    return count;
}

// The entries of a folder whose names begin with prefix: kzmainfilter's
// folders for its jobs, or the files a document made.
std::vector<fs::path> entriesNamed(const std::string& folder, const std::string& prefix)
{
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            found.push_back(entry.path());
    return found;
}

// Cancels the main filter with signal: it ends with status 1, no ERROR line and none of its children.
void expectCancelled(BackgroundProcess* filter, int signal, const std::vector<pid_t>& children)
{
    filter->sendSignal(signal);
    ProcessResult result;
    ASSERT_TRUE(filter->wait(30, &result)) << "still running after the cancel";
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(lastErrorLine(result.err), "") << "a cancel is no error";
    for (pid_t child : children)
        EXPECT_FALSE(kztest::processExists(child)) << "child " << child << " left behind";
}

class MainFilter : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directory(filters());
        install(KZMAINFILTER_PATH);
        install(KZRENDER);
        install(PPMTOKZRASTER);
    }

    void install(const std::string& program)
    {
        fs::path target = fs::path(filters()) / fs::path(program).filename();
        fs::copy_file(program, target);
        fs::permissions(target, fs::perms(0755));
    }

    std::string filters() const { return dir.file("filter"); }
    std::string mainFilter() const { return filters() + "/kzmainfilter"; }

    ProcessSpec job(const std::string& options, const std::string& input) const
    {
        ProcessSpec launch;
        launch.program = mainFilter();
        launch.argv = {"kz5100", "7", "alice", "report", "1", options};
        if (!input.empty())
            launch.argv.push_back(input);
        launch.env["PPD"] = FIXTURE_PPD;
        return launch;
    }

    kztest::TempDir dir;
};

TEST_F(MainFilter, RendersTheJobAtItsPageSizeAndResolution)
{
    struct Case {
        std::string options;
        bool fromStdin;
        int resolution;
        float paperWidth, paperLength;  // points
        uint32_t width, height;         // the imageable box in pixels
    };
    const Case cases[] = {
        {"", false, 600, 283, 420, 2158, 3300}, {"KVOutputMode=300x300", false, 300, 283, 420, 1079, 1650},
        {"PageSize=A5 KVOutputMode=300x300", true, 300, 420, 595, 1650, 2379},
        {"media=A5 KVOutputMode=300x300", false, 300, 420, 595, 1650, 2379},  // through libcups's media cache
    };
    std::string input = dir.file("job.ps");
    kztest::writeFile(input, markedDocument(2));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        ProcessSpec launch = job(c.options, c.fromStdin ? "" : input);
        if (c.fromStdin)
            launch.stdinPath = input;
        launch.stdoutPath = dir.file("out.kz");
        ProcessResult result = kztest::runProcess(launch);
        ASSERT_TRUE(result.exited);
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(lastErrorLine(result.err), "");

        std::vector<RasterPage> pages = readRaster(kztest::readFile(launch.stdoutPath));
        ASSERT_EQ(pages.size(), 2u);
        double scale = c.resolution / 72.0;
        // The raster filter cuts equal margins off the rendered paper.
        long left = (std::lround(c.paperWidth * scale) - static_cast<long>(c.width)) / 2;
        long top = (std::lround(c.paperLength * scale) - static_cast<long>(c.height)) / 2;
        for (const RasterPage& page : pages) {
            EXPECT_EQ(page.width, c.width);
            EXPECT_EQ(page.height, c.height);
            EXPECT_EQ(page.bitsPerPixel, 24);
            EXPECT_EQ(page.resolution, c.resolution);
            long x = std::lround(90 * scale) - left;
            long markRow = std::lround((c.paperLength - 90) * scale) - top;
            long mirroredRow = std::lround(90 * scale) - top;
            EXPECT_EQ(pixel(page, x, markRow), "000000") << "the mark's centre";
            EXPECT_EQ(pixel(page, x, mirroredRow), "ffffff") << "upside down";
        }
    }
}

// The printer gets the pages the document shows, and a drawn page that pstops
// wrapped so that it is never shown (an EPS figure); nothing else. A job
// without a page ends with a WARNING the user sees, and no sheet.
TEST_F(MainFilter, PrintsOnlyThePagesTheDocumentHolds)
{
    const std::string square = "0 setgray 72 72 36 36 rectfill";
    const std::string pdfSquare = "0 g 72 72 36 36 re f";
    // What pstops makes of an EPS figure: showpage off around it, the real one kept.
    const std::string wrappedFigure = "%!PS-Adobe-3.0\n%%Pages: (atend)\n%%EndComments\n%%BeginProlog\n"
                                      "userdict/ESPshowpage/showpage load put\nuserdict/showpage{}put\n"
                                      "%%EndProlog\n"
        + square + "\nuserdict/showpage/ESPshowpage load put\n%%Trailer\n%%Pages: 0\n%%EOF\n";
    // The same with nothing drawn: an empty document printed with number-up.
    std::string wrappedNothing = wrappedFigure;
    wrappedNothing.replace(wrappedNothing.find(square), square.size(), "");
    const std::string warning = "WARNING: The document has no pages to print; nothing was sent to the printer.";
    struct Case {
        const char* what;
        std::string document;
        bool onStdin;
        std::string options;
        size_t pages;
    } cases[] = {
        {"one page", markedDocument(1), false, "", 1},
        {"a wrapped figure never shown", wrappedFigure, false, "", 1},
        {"a wrapped figure, blank pages skipped", wrappedFigure, false, "KVSkip=True", 1},
        {"a wrapped page with nothing drawn", wrappedNothing, false, "", 0},
        {"an empty file", "", false, "", 0},
        {"PostScript without pages", "%!PS-Adobe-3.0\n%%Pages: 0\n%%EndComments\n%%EOF\n", false, "", 0},
        {"a bare PostScript header", "%!PS\n", false, "", 0},
        // As a PostScript printer does: a page never shown is not printed.
        {"a drawing never shown", "%!PS\n" + square + "\n", false, "", 0},
        {"a PDF on standard input", pdfDocument({pdfSquare, pdfSquare}), true, "", 2},
        {"a PDF on standard input, blank pages skipped", pdfDocument({pdfSquare, "", pdfSquare}), true, "KVSkip=True",
            2},
        {"nothing on standard input", "", true, "", 0},
    };
    fs::create_directory(dir.file("tmp"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kztest::writeFile(dir.file("job"), c.document);
        // The bundled PPD, for its blank-page skipping, at the fixture's paper size.
        ProcessSpec launch
            = job("PageSize=KVPostcard KVOutputMode=300x300 " + c.options, c.onStdin ? "" : dir.file("job"));
        launch.env["PPD"] = BUNDLED_PPD;
        if (c.onStdin)
            launch.stdinPath = dir.file("job");
        launch.env["TMPDIR"] = dir.file("tmp");
        launch.stdoutPath = dir.file("out.kz");
        ProcessResult result = kztest::runProcess(launch);
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(lastErrorLine(result.err), "");
        std::vector<RasterPage> pages = readRaster(kztest::readFile(launch.stdoutPath));
        EXPECT_EQ(pages.size(), c.pages);
        for (const RasterPage& page : pages) {
            // The square's centre, 90 points from the paper's left and bottom edges, at 300 dpi.
            long left = (std::lround(283 * 300 / 72.0) - static_cast<long>(page.width)) / 2;
            long top = (std::lround(420 * 300 / 72.0) - static_cast<long>(page.height)) / 2;
            EXPECT_EQ(pixel(page, 375 - left, std::lround(330 * 300 / 72.0) - top), "000000") << "no square";
        }
        std::vector<std::string> lines = kztest::splitLines(result.err);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), warning), c.pages == 0 ? 1 : 0) << result.err;
        EXPECT_TRUE(entriesNamed(dir.file("tmp"), "").empty()) << "the job's folder is left";
    }
}

TEST_F(MainFilter, JobTextsReachNeitherGhostscriptNorAShell)
{
    // Run in a folder of its own, with an input whose relative name looks like
    // a Ghostscript switch; nothing may appear there but the input itself.
    std::string work = dir.file("work");
    fs::create_directory(work);
    const std::string input = "-sOutputFile=stolen.ppm";
    kztest::writeFile(work + "/" + input, markedDocument(1));
    const std::string hostile[] = {
        "PageSize=A5 -sOutputFile=stolen.ppm",
        "KVOutputMode='300x300 -dNOSAFER' -dNOSAFER",
        "a=$(touch${IFS}pwned) b=`touch pwned`;touch pwned",
        "\"PageSize=A5\" | touch pwned",
    };
    for (const std::string& options : hostile) {
        SCOPED_TRACE(options);
        BackgroundSpec launch;
        launch.program = mainFilter();
        launch.argv = {"kz;touch pwned", "7", "$(touch pwned)", "`touch pwned`", "1", options, input};
        launch.env["PPD"] = FIXTURE_PPD;
        launch.workDir = work;
        launch.stdoutPath = dir.file("out.kz");
        BackgroundProcess filter(launch);
        ProcessResult result;
        ASSERT_TRUE(filter.wait(60, &result));
        EXPECT_TRUE(result.exited && result.exitStatus == 0) << result.err;
        EXPECT_EQ(readRaster(kztest::readFile(launch.stdoutPath)).size(), 1u);
        EXPECT_EQ(kztest::countEntries(work), 1);
    }
}

TEST_F(MainFilter, FailuresAreOneErrorLineAndStatusOne)
{
    // Ghostscript lets documents write into TMPDIR only; the file is outside it.
    std::string escaped = dir.file("escaped");
    fs::create_directory(dir.file("tmp"));
    kztest::writeFile(dir.file("good.ps"), markedDocument(1));
    kztest::writeFile(dir.file("bad.ps"), "%!PS\nthis is not PostScript\n");
    kztest::writeFile(dir.file("writer.ps"), "%!PS\n(" + escaped + ") (w) file closefile showpage\n");
    struct Case {
        const char* what;
        std::vector<std::string> argv;
        bool withPpd;
        std::string stdoutPath;
        std::string message;
    };
    const std::vector<std::string> job = {"kz5100", "7", "alice", "report", "1", ""};
    auto jobOn = [&](const std::string& file, const std::string& options = "") {
        std::vector<std::string> argv = job;
        argv[5] = options;
        argv.push_back(dir.file(file));
        return argv;
    };
    const Case cases[] = {
        {"too few arguments", {"kz5100", "7", "alice", "report", "1"}, true, "",
            "ERROR: kzmainfilter job-id user title copies options [file]"},
        {"missing input", jobOn("missing.ps"), true, "",
            "ERROR: unable to open print file " + dir.file("missing.ps") + ": No such file or directory"},
        {"no PPD", jobOn("good.ps"), false, "", "ERROR: cannot open PPD"},
        {"page size without paper size", jobOn("good.ps", "PageSize=Tiny"), true, "",
            "ERROR: the job's page size has no paper size in the PPD"},
        {"PostScript error", jobOn("bad.ps"), true, "", "ERROR: Ghostscript could not render the job (exit status 1)"},
        {"document writes a file", jobOn("writer.ps"), true, "",
            "ERROR: Ghostscript could not render the job (exit status 1)"},
        {"output cannot be written", jobOn("good.ps"), true, "/dev/full",
            "ERROR: unable to write the raster output: No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProcessSpec launch;
        launch.program = mainFilter();
        launch.argv = c.argv;
        launch.env["PPD"] = c.withPpd ? std::optional<std::string>(FIXTURE_PPD) : std::nullopt;
        launch.env["TMPDIR"] = dir.file("tmp");
        launch.stdoutPath = c.stdoutPath.empty() ? dir.file("out.kz") : c.stdoutPath;
        ProcessResult result = kztest::runProcess(launch);
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(lastErrorLine(result.err), c.message) << result.err;
        EXPECT_EQ(errorLineCount(result.err), 1) << result.err;
    }
    EXPECT_FALSE(kztest::fileExists(escaped));
}

// A custom size from the job's options is held to the PPD's limits before
// Ghostscript starts, and ends the job like a job without a page size.
TEST_F(MainFilter, CustomPageSizeOutsideThePpdsLimitsIsRefused)
{
    kztest::writeFile(dir.file("good.ps"), markedDocument(1));
    ProcessSpec launch = job("PageSize=Custom.3e38x3e38", dir.file("good.ps"));
    launch.env["PPD"] = BUNDLED_PPD;
    launch.stdoutPath = dir.file("out.kz");
    ProcessResult result = kztest::runProcess(launch);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 255);
    EXPECT_EQ(result.err,
        "ERROR: the custom page size 3e+38 x 3e+38 points is outside the printer's limits of 216 x 279 to 612 x 1008 "
        "points.\n");
    EXPECT_EQ(kztest::readFile(dir.file("out.kz")), "");
}

// The pages are converted inside the main filter: the raster filter beside
// it is not needed.
TEST_F(MainFilter, PrintsWithoutTheRasterFilterBesideIt)
{
    fs::remove(filters() + "/ppmtokzraster");
    kztest::writeFile(dir.file("good.ps"), markedDocument(1));
    ProcessSpec launch = job("", dir.file("good.ps"));
    launch.stdoutPath = dir.file("out.kz");
    ProcessResult result = kztest::runProcess(launch);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(readRaster(kztest::readFile(launch.stdoutPath)).size(), 1U);
}

// The profile it hands Ghostscript passes the rule the prefilter applies to
// the main filter: no one but root or the filter's user can have changed it.
TEST_F(MainFilter, UsesOnlyAProfileNoOneElseCouldHaveChanged)
{
    const std::string profile = filters() + "/kz-monochrome.icc";
    const std::string fileRule = ": it must be a regular file owned by root or by the filter's user and not "
                                 "writable by group or others.";
    struct Case {
        const char* what;
        std::string options;
        std::function<void()> change;
        std::string error;  // the ERROR line; empty: the job prints
    };
    const Case cases[] = {
        {"as installed", "KVColorMode=Monochrome", [] {}, ""},
        {"filter folder writable by anyone", "KVColorMode=Monochrome",
            [&] { fs::permissions(filters(), fs::perms(0777)); },
            "ERROR: kzmainfilter will not use " + profile + ": the folder " + filters()
                + " on its way must be owned by root or by the filter's user and not writable by group or others."},
        {"profile writable by anyone", "KVColorMode=Monochrome", [&] { fs::permissions(profile, fs::perms(0666)); },
            "ERROR: kzmainfilter will not use " + profile + fileRule},
        {"profile a link to a file in a folder anyone may write", "KVColorMode=Monochrome",
            [&] {
                fs::create_directory(dir.file("open"));
                fs::permissions(dir.file("open"), fs::perms(0777));
                fs::copy_file(MONOCHROME_PROFILE, dir.file("open/kz-monochrome.icc"));
                fs::remove(profile);
                fs::create_symlink(dir.file("open/kz-monochrome.icc"), profile);
            },
            "ERROR: kzmainfilter will not use " + profile + ": the folder " + dir.file("open")
                + " on its way must be owned by root or by the filter's user and not writable by group or others."},
    };
    kztest::writeFile(dir.file("good.ps"), markedDocument(1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(filters());
        fs::remove_all(dir.file("open"));
        SetUp();
        install(MONOCHROME_PROFILE);
        fs::permissions(profile, fs::perms(0644));
        c.change();
        ProcessSpec launch = job(c.options, dir.file("good.ps"));
        launch.env["PPD"] = BUNDLED_PPD;
        launch.stdoutPath = dir.file("out.kz");
        ProcessResult result = kztest::runProcess(launch);
        fs::permissions(filters(), fs::perms(0755));
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.exitStatus, c.error.empty() ? 0 : 1) << result.err;
        EXPECT_EQ(lastErrorLine(result.err), c.error);
        if (!c.error.empty()) {
            EXPECT_EQ(kztest::readFile(launch.stdoutPath), "");
        }
    }
}

TEST_F(MainFilter, TheDocumentReachesTheSchedulerOnlyAsDebugLines)
{
    // Every way a document has to write text: print, =, its own %stderr, and
    // a line longer than the scheduler's buffer with a command in its tail.
    const std::string tail(3000, 'x');
    kztest::writeFile(dir.file("speaker.ps"),
        "%!PS\n"
        "(PPD: *KVMainFilter: \"/tmp/planted\"\\n) print\n"
        "(STATE: +media-empty-error\\n) print\n"
        "(ATTR: marker-levels=0\\n) print\n"
        "(PAGE: 4242 17) =\n"
        "(%stderr) (w) file dup (ERROR: the document says so\\n) writestring flushfile\n"
        "(" + tail
            + "PPD: DefaultPageSize=Legal\\n) print\n"
              "(\\rINFO: after a carriage return\\n) print\n"
              "0 setgray 72 72 36 36 rectfill showpage\n");
    ProcessSpec launch = job("", dir.file("speaker.ps"));
    launch.stdoutPath = dir.file("out.kz");
    ProcessResult result = kztest::runProcess(launch);
    EXPECT_TRUE(result.exited && result.exitStatus == 0) << result.err;
    EXPECT_EQ(readRaster(kztest::readFile(launch.stdoutPath)).size(), 1u);
    // Besides the filters' own progress lines, which tell of the one page.
    const std::string progress[] = {"INFO: Rendering the document at 600 dpi", "PAGE: 1 1", "INFO: Printed page 1"};
    for (const std::string& line : kztest::splitLines(result.err)) {
        if (std::find(std::begin(progress), std::end(progress), line) == std::end(progress)) {
            EXPECT_EQ(line.rfind("DEBUG: ", 0), 0u) << line;
        }
        EXPECT_LT(line.size(), 1024u);
    }
    EXPECT_NE(result.err.find("DEBUG: Ghostscript: PPD: *KVMainFilter: \"/tmp/planted\"\n"), std::string::npos)
        << result.err;
    EXPECT_EQ(result.err.find("DefaultPageSize"), std::string::npos) << "the tail of the long line";
}

TEST_F(MainFilter, GhostscriptFindsNoOtherFileOfTheSharedTemporaryFolder)
{
    // The shared folder as the scheduler's TempDir is while two jobs print:
    // this job's spool file and another job's.
    std::string shared = dir.file("tmp");
    fs::create_directory(shared);
    kztest::writeFile(shared + "/other-job", "another user's document\n");
    std::string input = shared + "/this-job";
    kztest::writeFile(input,
        "%!PS\n"
        "/say { print (\\n) print } def\n"
        "(" + shared
            + "/*) { (found ) print say } 1024 string filenameforall\n"
              "{ ("
            + shared
            + "/other-job) (r) file 100 string readstring pop (read ) print say } stopped { (no read) say } if\n"
              "{ ("
            + shared + "/other-job) (" + shared
            + "/renamed) renamefile (renamed) say } stopped { (no rename) say } if\n"
              "{ ("
            + shared
            + "/other-job) deletefile (deleted) say } stopped { (no delete) say } if\n"
              "{ ("
            + shared
            + "/left-behind) (w) file closefile (created) say } stopped { (no create) say } if\n"
              "(kzleft) (w) .tempfile closefile (temporary file ) print say\n"
              "showpage\n");
    ProcessSpec launch = job("", input);
    launch.env["TMPDIR"] = shared;
    launch.stdoutPath = dir.file("out.kz");
    ProcessResult result = kztest::runProcess(launch);
    EXPECT_TRUE(result.exited && result.exitStatus == 0) << result.err;

    std::vector<std::string> said;
    std::string temporaryFile;
    for (const std::string& line : kztest::splitLines(result.err)) {
        const std::string prefix = "DEBUG: Ghostscript: ";
        if (line.rfind(prefix + "temporary file ", 0) == 0)
            temporaryFile = line.substr(prefix.size() + 15);
        else if (line.rfind(prefix, 0) == 0)
            said.push_back(line.substr(prefix.size()));
    }
    // -dSAFER alone lets it list its own input; its sandbox lets it read that
    // file and list nothing outside its own folder.
    std::vector<std::string> expected = {"no read", "no rename", "no delete", "no create"};
    if (kzproc::landlockAbi() == 0)
        expected.insert(expected.begin(), "found " + input);
    EXPECT_EQ(said, expected);
    // Its own folder in the shared one, gone with the job.
    EXPECT_EQ(fs::path(temporaryFile).parent_path().parent_path(), shared) << temporaryFile;
    EXPECT_EQ(kztest::countEntries(shared), 2);
    EXPECT_EQ(kztest::readFile(shared + "/other-job"), "another user's document\n");
}

// Skipping blank pages runs Ghostscript over the document once more before
// rendering it: that pass is kept out of the shared folder too.
TEST_F(MainFilter, TheBlankPagePassFindsNoOtherFileOfTheSharedTemporaryFolder)
{
    std::string shared = dir.file("tmp");
    fs::create_directory(shared);
    kztest::writeFile(shared + "/other-job", "another user's document\n");
    std::string input = shared + "/this-job";
    kztest::writeFile(input,
        "%!PS\n"
        "{ ("
            + shared
            + "/other-job) deletefile } stopped pop\n"
              "{ ("
            + shared
            + "/left-behind) (w) file closefile } stopped pop\n"
              "newpath 100 100 moveto 200 200 lineto stroke showpage\n");
    ProcessSpec launch = job("KVSkip=True", input);
    launch.env["PPD"] = BUNDLED_PPD;
    launch.env["TMPDIR"] = shared;
    launch.stdoutPath = dir.file("out.kz");
    ProcessResult result = kztest::runProcess(launch);
    EXPECT_TRUE(result.exited && result.exitStatus == 0) << result.err;
    EXPECT_NE(result.err.find("pages, with marks: 1"), std::string::npos) << result.err;
    EXPECT_EQ(kztest::readFile(shared + "/other-job"), "another user's document\n");
    EXPECT_FALSE(kztest::fileExists(shared + "/left-behind"));
    EXPECT_EQ(kztest::countEntries(shared), 2);
}

// A document that floods the blank-page pass's standard error (where the
// bbox device reports) is neither held in memory nor believed: every page prints.
TEST_F(MainFilter, ABlankPageReportFloodedByTheDocumentPrintsEveryPage)
{
    kztest::writeFile(dir.file("flood.ps"),
        "%!PS\n"
        "currentpagedevice /OutputDevice get /bbox eq {\n"
        "  /s 65536 string def (%stderr) (w) file /f exch def 300 { f s writestring } repeat\n"
        "} if\n"
        "0 setgray 72 72 36 36 rectfill showpage\n"
        "showpage\n");
    ProcessSpec launch = job("PageSize=KVPostcard KVOutputMode=300x300 KVSkip=True", dir.file("flood.ps"));
    launch.env["PPD"] = BUNDLED_PPD;
    launch.stdoutPath = dir.file("out.kz");
    ProcessResult result = kztest::runProcess(launch);
    EXPECT_TRUE(result.exited && result.exitStatus == 0) << lastErrorLine(result.err);
    EXPECT_NE(result.err.find("blank pages not found out; every page is printed"), std::string::npos);
    EXPECT_EQ(readRaster(kztest::readFile(launch.stdoutPath)).size(), 2U);
}

TEST_F(MainFilter, CancelStopsBothAndRemovesTheJobsFolder)
{
    std::string shared = dir.file("tmp");
    fs::create_directory(shared);
    kztest::writeFile(
        dir.file("endless.ps"), "%!PS-Adobe-3.0\n%%Page: 1 1\n(kzleft) (w) .tempfile closefile pop\n{ } loop\n");
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        BackgroundSpec launch;
        launch.program = mainFilter();
        launch.argv = {"kz5100", "7", "alice", "report", "1", "", dir.file("endless.ps")};
        launch.env["PPD"] = FIXTURE_PPD;
        launch.env["TMPDIR"] = shared;
        // The prefilter passes the cancel on to the main filter alone, which may
        // sit in another process group than its children.
        launch.ownProcessGroup = true;
        BackgroundProcess filter(launch);
        ASSERT_TRUE(filter.waitForChildren(1, 30));
        std::vector<pid_t> children = filter.children();
        // Cancelled once the document has left a file in the job's folder
        // (where Ghostscript keeps files of its own as well).
        std::vector<fs::path> folders;
        auto documentsFile = [&] { return folders.size() == 1 && !entriesNamed(folders[0], "kzleft").empty(); };
        for (int i = 0; i < 3000 && !documentsFile(); ++i) {
            usleep(10000);
            folders = entriesNamed(shared, "kzmainfilter-");
        }
        ASSERT_TRUE(documentsFile()) << "no job folder with the document's temporary file";
        EXPECT_EQ(fs::status(folders[0]).permissions(), fs::perms::owner_all);

        ASSERT_NO_FATAL_FAILURE(expectCancelled(&filter, signal, children));
        EXPECT_EQ(entriesNamed(shared, "kzmainfilter-").size(), 0u) << "the job's folder outlived it";
        EXPECT_EQ(entriesNamed(shared, "kzleft").size(), 0u) << "the document's file outlived it";
    }
}

// The main filter that waits for the printer to take its rows, with
// Ghostscript waiting for it in turn, still ends at the cancel.
TEST_F(MainFilter, CancelReachesTheMainFilterWaitingToWrite)
{
    const std::string printer = dir.file("printer");
    ASSERT_EQ(mkfifo(printer.c_str(), 0600), 0);
    int taken = open(printer.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // never read: the printer is busy
    ASSERT_GE(taken, 0);
    kztest::writeFile(dir.file("page.ps"), "%!PS-Adobe-3.0\n%%Page: 1 1\n0.5 setgray clippath fill showpage\n");
    BackgroundSpec launch;
    launch.program = mainFilter();
    launch.argv = {"kz5100", "7", "alice", "report", "1", "", dir.file("page.ps")};
    launch.env["PPD"] = FIXTURE_PPD;
    launch.stdoutPath = printer;
    launch.ownProcessGroup = true;
    BackgroundProcess filter(launch);
    ASSERT_TRUE(filter.waitForChildren(1, 30));
    std::vector<pid_t> children = filter.children();
    // A page is far larger than the pipe: once the pipe holds much and takes
    // no more, the main filter has rows left to write and waits for the
    // printer. (Writes of whole rows leave the pipe's pages part-filled, so
    // it is never quite full.)
    auto held = [&] {
        int waiting = 0;
        ioctl(taken, FIONREAD, &waiting);
        return waiting;
    };
    auto waitsToWrite = [&] {
        // Asked each time: the main filter enlarges the pipe as it starts.
        const int capacity = fcntl(taken, F_GETPIPE_SZ);
        const int before = held();
        usleep(200000);
        return capacity > 0 && before >= capacity / 2 && held() == before;
    };
    for (int i = 0; i < 150 && !waitsToWrite(); ++i) { }
    ASSERT_TRUE(waitsToWrite()) << "the main filter never filled the printer's pipe";

    ASSERT_NO_FATAL_FAILURE(expectCancelled(&filter, SIGTERM, children));
    close(taken);
}

}  // namespace
