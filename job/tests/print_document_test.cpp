// SPDX-License-Identifier: Apache-2.0
// The print function with real Ghostscript on small PostScript documents:
// the pages that come out, a cancel, and jobs side by side in one process.
#include "print_document.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ghostscript_run.h"
#include "log_capture.h"
#include "raster_header.h"
#include "test_files.h"

namespace {

// A document of pages, each with a black square near its lower left corner.
std::string document(int pages)
{
    // Each square spans 72 to 108 points both ways, which lies inside the small paper below, so
    // none of these pages is blank.
    std::string ps = "%!PS-Adobe-3.0\n%%Pages: " + std::to_string(pages) + "\n%%EndComments\n";
    for (int i = 1; i <= pages; ++i)
        ps += "%%Page: " + std::to_string(i) + " " + std::to_string(i) + "\n0 setgray 72 72 36 36 rectfill showpage\n";
    return ps + "%%EOF\n";
}

// A small paper, so that pages are quick to render.
kzjob::PrintSettings smallPaper(int resolution)
{
    kzjob::PrintSettings settings;
    settings.pageSizeName = "Card";
    settings.paperWidth = 144;
    settings.paperLength = 216;
    // A margin of 6 points on every side leaves 132 x 204 points, which is 550 x 850 pixels at 300
    // dpi and 1100 x 1700 at 600, with no rounding at either.
    settings.box = {6, 6, 138, 210};
    settings.resolution = resolution;
    return settings;
}

struct StreamPage {
    uint32_t width;
    uint32_t height;
    int32_t resolution;
};

// The pages of a raster stream; fails the test unless it splits into whole pages.
std::vector<StreamPage> pagesOf(const std::string& stream)
{
    std::vector<StreamPage> pages;
    for (size_t at = 0; at < stream.size();) {
        // Checked before decoding, because the decoder gets a bare pointer and cannot tell how
        // many bytes are left. The loop condition keeps the subtraction from wrapping.
        if (stream.size() - at < kzraster::kRasterHeaderSize) {
            ADD_FAILURE() << "the stream ends inside a page header";
            break;
        }
        const kzraster::RasterPageHeader h
            = kzraster::decodeRasterHeader(reinterpret_cast<const unsigned char*>(stream.data() + at));
        // Pages lie back to back, each a header followed by the number of bytes that the header
        // gives, so this lands on the next header.
        at += kzraster::kRasterHeaderSize + static_cast<size_t>(h.bytesPerPage);
        // A page that is cut short is still added to the result; the position then lies past the
        // end, which stops the loop.
        if (at > stream.size())
            ADD_FAILURE() << "the stream ends inside page " << pages.size() + 1;
        pages.push_back({h.width, h.height, h.resolutionX});
    }
    return pages;
}

// The log is handed on as a pointer, so the capture behind it has to outlive the job. An empty
// function for cancelled is what the tests pass for a job that is not to be cancelled.
kzjob::JobContext contextFor(const KzLog* log, std::function<bool()> cancelled, const char* program)
{
    kzjob::JobContext context;
    context.log = log;
    context.cancelled = std::move(cancelled);
    context.program = program;
    return context;
}

// Gives the jobs a temporary folder that starts empty, apart from the documents and the output
// files, which lie one level up. The number of entries in fs_ after a job therefore counts only
// what the job left behind.
class PrintDocument : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The job's private folders go here, and must be gone after each job.
        fs_ = dir.file("tmp");
        mkdir(fs_.c_str(), 0700);
        const char* saved = std::getenv("TMPDIR");
        // Copied at once, since the setenv below may make the pointer from getenv invalid.
        savedTmpdir_ = saved ? saved : "";
        setenv("TMPDIR", fs_.c_str(), 1);
    }

    void TearDown() override
    {
        // A TMPDIR that was unset and one that was empty are both stored as an empty string, and
        // both end as unset.
        if (savedTmpdir_.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", savedTmpdir_.c_str(), 1);
    }

    // Writes the text into the test's directory and returns a job that reads it by path. Tests
    // that need a descriptor, a profile or another renderer change the returned job. Jobs that run
    // at the same time need different names, as they share the directory.
    kzjob::PrintJob jobOn(const std::string& name, const std::string& text)
    {
        kztest::writeFile(dir.file(name), text);
        kzjob::PrintJob job;
        job.documentPath = dir.file(name);
        job.ghostscript = KZ_GHOSTSCRIPT;
        job.renderer = KZRENDER;
        return job;
    }

    // Prints into a file and returns what it holds.
    std::string print(const kzjob::PrintJob& job, const kzjob::PrintSettings& settings,
        const kzjob::JobContext& context, const std::string& name, kzjob::PrintOutcome* outcome)
    {
        const std::string out = dir.file(name);
        // Truncated because the table tests print to the same name once per case; the tail of a
        // longer earlier stream would otherwise be read as more pages.
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // An ASSERT would not compile here, as it returns without a value from a function that has
        // to return a string.
        EXPECT_GE(fd, 0);
        {
            // The inner scope destroys the sink before the descriptor it writes to is closed.
            kzraster::DescriptorSink sink(fd, context.cancelled);
            *outcome = kzjob::printDocument(job, &sink, settings, context);
        }
        close(fd);
        return kztest::readFile(out);
    }

    kztest::TempDir dir;
    std::string fs_;
    std::string savedTmpdir_;
};

// Copies appear in the stream as pages of their own: two pages in two copies make four, collated
// or not. The order of the copies is not compared.
TEST_F(PrintDocument, EveryPageLeavesAtTheJobsResolutionAndCopies)
{
    const struct {
        int resolution;
        int copies;
        bool collated;
        size_t pages;
    } cases[] = {{300, 1, false, 2}, {600, 1, false, 2}, {300, 2, false, 4}, {300, 2, true, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.resolution) + " dpi, " + std::to_string(c.copies) + " copies");
        kzjob::PrintSettings settings = smallPaper(c.resolution);
        settings.copies = c.copies;
        settings.collated = c.collated;
        kztest::LogCapture log;
        const kzjob::JobContext context = contextFor(log.sink(), {}, "kzjob-test");
        kzjob::PrintOutcome outcome;
        const std::string stream = print(jobOn("two.ps", document(2)), settings, context, "out.kz", &outcome);
        EXPECT_FALSE(outcome.failedToStart) << log.text();
        EXPECT_FALSE(outcome.cancelled);
        EXPECT_EQ(outcome.loopStatus, 0) << log.text();
        EXPECT_EQ(outcome.renderStatus, 0) << log.text();
        EXPECT_EQ(outcome.pages, static_cast<int>(c.pages));
        const std::vector<StreamPage> pages = pagesOf(stream);
        // Has to stop the test on a mismatch, since the first page is read below.
        ASSERT_EQ(pages.size(), c.pages);
        // The box is 132 x 204 points.
        EXPECT_EQ(pages[0].width, static_cast<uint32_t>(132 * c.resolution / 72));
        EXPECT_EQ(pages[0].height, static_cast<uint32_t>(204 * c.resolution / 72));
        EXPECT_EQ(pages[0].resolution, c.resolution);
        // Counted inside the loop, so that a folder left by one case is not put down to a later
        // one.
        EXPECT_EQ(kztest::countEntries(fs_), 0) << "the job's folder outlived it";
    }
}

TEST_F(PrintDocument, ADocumentOnADescriptorIsCopiedIntoTheJobsFolder)
{
    kzjob::PrintJob job = jobOn("three.ps", document(3));
    // Opened while the path is still known. The path is then emptied, so that the descriptor is
    // the job's only way to the document.
    job.documentFd = open(job.documentPath.c_str(), O_RDONLY | O_CLOEXEC);
    job.documentPath.clear();
    kztest::LogCapture log;
    const kzjob::JobContext context = contextFor(log.sink(), {}, "kzjob-test");
    kzjob::PrintOutcome outcome;
    const std::string stream = print(job, smallPaper(300), context, "out.kz", &outcome);
    // The test opened this descriptor and closes it, but not before the job has returned.
    close(job.documentFd);
    EXPECT_EQ(pagesOf(stream).size(), 3U) << log.text();
    EXPECT_EQ(kztest::countEntries(fs_), 0);
}

// A document that never ends: only the cancel stops it, and the wait for it
// is bounded (the test fails rather than hangs).
TEST_F(PrintDocument, ACancelEndsAJobThatNeverFinishes)
{
    // The loop comes before any showpage, so no page can be finished and the outcome has to count
    // zero.
    const kzjob::PrintJob job = jobOn("endless.ps", "%!PS-Adobe-3.0\n%%Page: 1 1\n{ } loop\n");
    // Atomic because this thread sets it while the job reads it from another.
    std::atomic<bool> cancel{false};
    kztest::LogCapture log;
    const kzjob::JobContext context = contextFor(
        log.sink(), [&cancel] { return cancel.load(); }, "kzjob-test");
    kzjob::PrintOutcome outcome;
    // The async policy forces a thread of its own. A deferred call would not start until someone
    // waited for its result, and wait_for would report it as deferred rather than timed out.
    auto running = std::async(std::launch::async, [&] { print(job, smallPaper(300), context, "out.kz", &outcome); });
    // A timeout is the wanted result: the job was still running after a second, so its end further
    // down can be put down to the cancel.
    EXPECT_EQ(running.wait_for(std::chrono::seconds(1)), std::future_status::timeout) << "it ended by itself";
    cancel = true;
    ASSERT_EQ(running.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the cancel did not end it";
    // The outcome is written by the other thread, and is read only once the future is ready, which
    // orders the two accesses.
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_EQ(outcome.pages, 0);
    EXPECT_EQ(kztest::countEntries(fs_), 0);
    EXPECT_EQ(log.text().find("ERROR: "), std::string::npos) << "a cancel is no error:\n" << log.text();
}

// Two jobs in one process each print what they were asked, and the cancel
// of a third reaches it alone.
TEST_F(PrintDocument, JobsSideBySideKeepToThemselves)
{
    // The two finishing jobs differ in page count and resolution, 2 pages at 300 dpi against 3 at
    // 600, so that a mix-up between them shows in either stream.
    const kzjob::PrintJob low = jobOn("low.ps", document(2));
    const kzjob::PrintJob high = jobOn("high.ps", document(3));
    const kzjob::PrintJob endless = jobOn("endless.ps", "%!PS-Adobe-3.0\n%%Page: 1 1\n{ } loop\n");
    std::atomic<bool> cancelEndless{false};
    kztest::LogCapture lowLog, highLog, endlessLog;
    const kzjob::JobContext lowContext = contextFor(lowLog.sink(), {}, "low");
    const kzjob::JobContext highContext = contextFor(highLog.sink(), {}, "high");
    const kzjob::JobContext endlessContext = contextFor(
        endlessLog.sink(), [&cancelEndless] { return cancelEndless.load(); }, "endless");
    kzjob::PrintOutcome lowEnd, highEnd, endlessEnd;
    std::string lowStream, highStream;
    // Launched first and cancelled last, so that the other two jobs have it beside them until they
    // end. The objects captured by reference are declared above the futures, whose destructors
    // wait for their threads, so they outlive the jobs.
    auto third = std::async(
        std::launch::async, [&] { print(endless, smallPaper(300), endlessContext, "endless.kz", &endlessEnd); });
    auto first = std::async(
        std::launch::async, [&] { lowStream = print(low, smallPaper(300), lowContext, "low.kz", &lowEnd); });
    auto second = std::async(
        std::launch::async, [&] { highStream = print(high, smallPaper(600), highContext, "high.kz", &highEnd); });
    ASSERT_EQ(first.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    ASSERT_EQ(second.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    // A wait of zero seconds only asks for the state; a timeout means that the job is still
    // running after the other two have ended.
    EXPECT_EQ(third.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "the endless job ended";
    cancelEndless = true;
    ASSERT_EQ(third.wait_for(std::chrono::seconds(30)), std::future_status::ready);

    const std::vector<StreamPage> lowPages = pagesOf(lowStream);
    const std::vector<StreamPage> highPages = pagesOf(highStream);
    ASSERT_EQ(lowPages.size(), 2U) << lowLog.text();
    ASSERT_EQ(highPages.size(), 3U) << highLog.text();
    EXPECT_EQ(lowPages[0].resolution, 300);
    EXPECT_EQ(highPages[0].resolution, 600);
    EXPECT_FALSE(lowEnd.cancelled);
    EXPECT_FALSE(highEnd.cancelled);
    EXPECT_TRUE(endlessEnd.cancelled);
    // Each job's messages went to its own log.
    EXPECT_NE(lowLog.text().find("low: paper"), std::string::npos);
    // The program name given to each context leads its messages, so a name from another job here
    // would mean that the logs had crossed.
    EXPECT_EQ(lowLog.text().find("high:"), std::string::npos);
    EXPECT_EQ(kztest::countEntries(fs_), 0);
}

// Expects the blank page between two marked ones to vanish and leave 2 pages. When every page is
// blank the stream is empty, and allBlank is what reports the reason.
TEST_F(PrintDocument, BlankPagesAreLeftOutWhenAsked)
{
    const std::string marked = "0 setgray 72 72 36 36 rectfill showpage\n";
    const std::string blank = "showpage\n";
    const struct {
        const char* what;
        std::string pages;
        size_t printed;
        bool allBlank;
    } cases[] = {
        {"marked, blank, marked", marked + blank + marked, 2, false},
        {"every page blank", blank + blank, 0, true},
        {"no blank page", marked + marked, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kzjob::PrintSettings settings = smallPaper(300);
        settings.skipBlankPages = true;
        kztest::LogCapture log;
        const kzjob::JobContext context = contextFor(log.sink(), {}, "kzjob-test");
        kzjob::PrintOutcome outcome;
        // The header has no page comments or page count, so what is printed can follow only from
        // what the pages paint. An empty stream gives zero pages in pagesOf without a failure.
        const std::string stream
            = print(jobOn("doc.ps", "%!PS-Adobe-3.0\n" + c.pages), settings, context, "out.kz", &outcome);
        EXPECT_EQ(pagesOf(stream).size(), c.printed) << log.text();
        EXPECT_EQ(outcome.allBlank, c.allBlank);
        EXPECT_EQ(kztest::countEntries(fs_), 0);
    }
}

// A page twice the paper's size, black along its top edge: fitted, the edge
// is on the paper; not scaled, it is cut off. The size comes from the
// document's setpagedevice, or from its header comments alone.
TEST_F(PrintDocument, FitToPageBringsALargerPageOntoThePaper)
{
    // The band covers heights 400 to 432 over the full width. Unscaled it lies wholly above the
    // 216-point paper; at half size it covers 200 to 216, and the box's top edge at 210 falls
    // inside it.
    const std::string asked = "%!PS-Adobe-3.0\n<</PageSize [288 432]>> setpagedevice\n"
                              "0 setgray 0 400 288 32 rectfill showpage\n";
    const std::string commented = "%!PS-Adobe-3.0\n%%DocumentMedia: Large 288 432 0 () ()\n%%EndComments\n"
                                  "0 setgray 0 400 288 32 rectfill showpage\n";
    // Here the bounding box is the only hint of the page's size.
    const std::string boxed = "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 288 432\n%%EndComments\n"
                              "0 setgray 0 400 288 32 rectfill showpage\n";
    const struct {
        const std::string* document;
        kzjob::Scaling scaling;
        bool topIsBlack;
    } cases[] = {{&asked, kzjob::Scaling::Fit, true}, {&asked, kzjob::Scaling::Auto, true},
        {&asked, kzjob::Scaling::None, false}, {&commented, kzjob::Scaling::Fit, true},
        {&commented, kzjob::Scaling::None, false}, {&boxed, kzjob::Scaling::Auto, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.scaling));
        SCOPED_TRACE(*c.document);
        kzjob::PrintSettings settings = smallPaper(300);
        settings.scaling = c.scaling;
        kztest::LogCapture log;
        const kzjob::JobContext context = contextFor(log.sink(), {}, "kzjob-test");
        kzjob::PrintOutcome outcome;
        const std::string stream = print(jobOn("large.ps", *c.document), settings, context, "out.kz", &outcome);
        // Also guards the reads below, which need a whole header and its pixels.
        ASSERT_EQ(pagesOf(stream).size(), 1U) << log.text();
        // The first pixel of the middle of the page's first row.
        const kzraster::RasterPageHeader h
            = kzraster::decodeRasterHeader(reinterpret_cast<const unsigned char*>(stream.data()));
        // A pixel takes three bytes. With 550 pixels in a row the middle one is number 275, which
        // starts 825 bytes after the header.
        const size_t middle = kzraster::kRasterHeaderSize + static_cast<size_t>(h.width / 2) * 3;
        // Low values are dark. Comparing with the middle of the range, rather than with exact
        // black and white, leaves room for color conversion and smoothing.
        EXPECT_EQ(static_cast<unsigned char>(stream[middle]) < 128, c.topIsBlack) << log.text();
    }
}

// Gray through the monochrome output profile, as a queue prints it: pure red
// comes out as the lightness of red, not as Rec. 601's 77.
TEST_F(PrintDocument, MonochromeRendersThroughTheProfile)
{
    // Filling the clip path paints the whole area that can be printed on, so the very first pixel
    // is already red.
    kzjob::PrintJob job = jobOn("red.ps", "%!PS-Adobe-3.0\n%%Page: 1 1\n1 0 0 setrgbcolor clippath fill showpage\n");
    job.monochromeProfile = MONOCHROME_PROFILE;
    kzjob::PrintSettings settings = smallPaper(300);
    settings.monochrome = true;
    kztest::LogCapture log;
    const kzjob::JobContext context = contextFor(log.sink(), {}, "kzjob-test");
    kzjob::PrintOutcome outcome;
    const std::string stream = print(job, settings, context, "out.kz", &outcome);
    ASSERT_EQ(pagesOf(stream).size(), 1U) << log.text();
    const size_t first = kzraster::kRasterHeaderSize;
    const auto red = static_cast<unsigned char>(stream[first]);
    // Gray still takes three bytes a pixel in the stream, and they have to be equal.
    EXPECT_EQ(red, static_cast<unsigned char>(stream[first + 1]));
    EXPECT_EQ(red, static_cast<unsigned char>(stream[first + 2]));
    // The tolerance admits 127 to 133, which stays well clear of 77.
    EXPECT_NEAR(red, 130, 3);
}

// A renderer that is missing, or that others could have changed, is never run.
TEST_F(PrintDocument, ARendererThatCannotRunIsOneErrorAndNoOutput)
{
    // A copy of the working renderer, so that its permissions are the only thing that can cause
    // the refusal. Inside this test the variable hides the system call of the same name.
    const std::string open = dir.file("open-kzrender");
    kztest::writeFile(open, kztest::readFile(KZRENDER));
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    // Each expected text is only the start of a message: the first stops within the system's
    // reason, the second just before the reason for refusing.
    const struct {
        std::string renderer;
        std::string error;
    } cases[] = {
        {dir.file("no-such-kzrender"), "ERROR: cannot run " + dir.file("no-such-kzrender") + ": No such file"},
        {open, "ERROR: refusing to run " + open + ": "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.renderer);
        kzjob::PrintJob job = jobOn("one.ps", document(1));
        job.renderer = c.renderer;
        kztest::LogCapture log;
        const kzjob::JobContext context = contextFor(log.sink(), {}, "kzjob-test");
        kzjob::PrintOutcome outcome;
        const std::string stream = print(job, smallPaper(300), context, "out.kz", &outcome);
        EXPECT_TRUE(outcome.failedToStart);
        EXPECT_EQ(stream, "");
        EXPECT_NE(log.text().find(c.error), std::string::npos) << log.text();
        EXPECT_EQ(kztest::countEntries(fs_), 0);
    }
}

// A sink without a descriptor, as the printer application's device: the
// stream passes through this process, in small writes, and a sink that
// fails ends the job with its one error.
class MemorySink final : public kzraster::ByteSink {
public:
    // Reports a failure the way a system call would, through errno, which is where the text
    // "Input/output error" in the log comes from.
    bool write(iovec* pieces, int count) override
    {
        for (int i = 0; i < count; ++i) {
            // Tested before the piece is added, so a refused piece leaves nothing behind, while
            // earlier pieces of the same call stay.
            if (bytes.size() + pieces[i].iov_len > failAfter) {
                errno = EIO;
                return false;
            }
            bytes.append(static_cast<const char*>(pieces[i].iov_base), pieces[i].iov_len);
        }
        return true;
    }
    std::string bytes;
    // The default is a limit that no stream reaches.
    size_t failAfter = SIZE_MAX;
};

// The stream printed through a descriptor is the reference, both for the comparison and for the
// point at which the second sink fails.
TEST_F(PrintDocument, ASinkWithoutADescriptorGetsTheSameStream)
{
    const kzjob::PrintJob job = jobOn("two.ps", document(2));
    kztest::LogCapture log;
    const kzjob::JobContext context = contextFor(log.sink(), {}, "kzjob-test");
    kzjob::PrintOutcome direct;
    const std::string stream = print(job, smallPaper(300), context, "out.kz", &direct);
    ASSERT_EQ(pagesOf(stream).size(), 2U) << log.text();

    MemorySink device;
    const kzjob::PrintOutcome passed = kzjob::printDocument(job, &device, smallPaper(300), context);
    EXPECT_EQ(passed.pages, 2);
    EXPECT_EQ(passed.loopStatus, 0) << log.text();
    // Compared as a plain truth value, so that a failure does not print both binary streams.
    EXPECT_TRUE(device.bytes == stream) << "the stream differs when passed on";

    kztest::LogCapture failing;
    MemorySink broken;
    // A third of two equally large pages falls within the first one, so the sink fails in the
    // middle of a page.
    broken.failAfter = stream.size() / 3;
    const kzjob::PrintOutcome failed
        = kzjob::printDocument(job, &broken, smallPaper(300), contextFor(failing.sink(), {}, "kzjob-test"));
    EXPECT_EQ(failed.loopStatus, 1);
    // The two statuses are kept apart: the failed write shows in loopStatus alone.
    EXPECT_EQ(failed.renderStatus, 0) << "the renderer is not to blame";
    EXPECT_NE(failing.text().find("ERROR: unable to write the raster output: Input/output error"), std::string::npos)
        << failing.text();
    // Searches again from one character past the first match, so that only a second error can be
    // found.
    EXPECT_EQ(failing.text().find("ERROR: ", failing.text().find("ERROR: ") + 1), std::string::npos) << "one error:\n"
                                                                                                     << failing.text();
    EXPECT_EQ(kztest::countEntries(fs_), 0);
}

// The application shows it as the job's message, which a document's text
// must not break into lines nor fill.
TEST(GhostscriptText, TheFirstLineIsEscapedAndBounded)
{
    // The text ends at the first line feed, while other control bytes become four visible
    // characters each, a carriage return giving \x0D. Bytes of UTF-8 letters pass unchanged. A
    // long line is held to 200 bytes: 197 of its own and three dots.
    const struct {
        const char* what;
        std::string said;
        std::string line;
    } cases[] = {
        {"a plain error", "Error: /undefined in foo\nOperand stack:\n", "Error: /undefined in foo"},
        {"control bytes", "bad\r\x1b[2Jpage\n", "bad\\x0D\\x1B[2Jpage"},
        {"UTF-8 stays", "Grüße", "Grüße"},
        {"a long line", std::string(1000, 'x'), std::string(197, 'x') + "..."},
        {"nothing said", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kzjob::firstLine(c.said), c.line) << c.what;
}

}  // namespace
