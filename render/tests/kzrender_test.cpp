// SPDX-License-Identifier: Apache-2.0
// kzrender as the job code starts it: how it ends, what it says on standard
// error, and what a cancel, a reader that goes away or a broken document do.
#include <chrono>
#include <csignal>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "background_process.h"
#include "ghostscript_args.h"
#include "process_runner.h"
#include "raster_header.h"
#include "test_files.h"

namespace {

// A 72 dpi Letter job: pages of 612 x 792 pixels, cut to 588 x 768.
constexpr int kResolution = 72;
// Runs the real kzrender binary on small PostScript documents and judges it from outside, by exit
// status or signal, size of the raster output and lines on standard error. The tests build their
// arguments with commandLine(), most through run(), and sort standard error with pageLines() and
// ownMessages(). Output sizes are counted in whole pages of kPageBytes: a header and 588 x 768
// pixels of 3 bytes, which is 1354752 bytes after the header.
constexpr size_t kPageBytes = kzraster::kRasterHeaderSize + 588 * 768 * 3;

// The box spans 600 - 12 = 588 by 780 - 12 = 768 points, which at 72 dpi are as many pixels. Its
// resolution must agree with the one in the request, or kzrender refuses the command line. The
// order matters too: a test below replaces element 2, the resolution.
std::vector<std::string> commandLine(const std::string& document)
{
    kzmain::RenderRequest request{kResolution, 612, 792, document};
    std::vector<std::string> args = {KZRENDER, "--imageable-box=12,12,600,780", "--resolution=72", "--"};
    const std::vector<std::string> gs = kzmain::ghostscriptArguments(KZ_GHOSTSCRIPT, request);
    args.insert(args.end(), gs.begin(), gs.end());
    return args;
}

// Takes the launch settings by value and overwrites only program and argv, so a caller can preset
// the rest, such as closeStdoutAfter. The temporary directory lives until runProcess() has
// returned, so the document is there for the whole run.
kztest::ProcessResult run(const std::string& text, kztest::ProcessSpec launch = {})
{
    kztest::TempDir dir;
    kztest::writeFile(dir.file("document.ps"), text);
    launch.program = KZRENDER;
    launch.argv = commandLine(dir.file("document.ps"));
    return kztest::runProcess(launch);
}

// kzrender's own lines that are not page lines.
std::vector<std::string> ownMessages(const std::string& err)
{
    // rfind with position 0 matches only at the start of a line, so text behind "gs: " is not
    // taken for kzrender's own.
    std::vector<std::string> own;
    for (const std::string& line : kztest::splitLines(err))
        if (line.rfind("kzrender: ", 0) == 0 && line.rfind("kzrender: page ", 0) != 0)
            own.push_back(line);
    return own;
}

std::vector<std::string> pageLines(const std::string& err)
{
    std::vector<std::string> pages;
    for (const std::string& line : kztest::splitLines(err))
        if (line.rfind("kzrender: page ", 0) == 0)
            pages.push_back(line);
    return pages;
}

const char* const kTwoPages = "%!PS\n/Helvetica findfont 30 scalefont setfont\n"
                              "72 600 moveto (one) show showpage 72 600 moveto (two) show showpage\n";

// Both the byte count and the page lines are checked, so a page that is reported but not written,
// or written but not reported, fails the test.
TEST(Kzrender, EveryPageWholeAndCountedEndsWithZero)
{
    const kztest::ProcessResult r = run(kTwoPages);
    EXPECT_TRUE(r.exited && r.exitStatus == 0) << r.err;
    EXPECT_EQ(r.out.size(), 2 * kPageBytes);
    EXPECT_EQ(pageLines(r.err), (std::vector<std::string>{"kzrender: page 1", "kzrender: page 2"}));
    EXPECT_TRUE(ownMessages(r.err).empty()) << r.err;
}

// The document prints lookalikes of page lines on its standard output and of a failure line on its
// standard error. They must come out behind "gs: ", where neither pageLines() nor ownMessages()
// counts them, leaving page 1 as the only page.
TEST(Kzrender, ADocumentCannotPassForItsLines)
{
    const kztest::ProcessResult r = run("%!PS\n(kzrender: page 7\\nkzrender: page 8) print flush\n"
                                        "(%stderr) (w) file (kzrender: failed\\n) writestring\n"
                                        "72 72 moveto 200 200 lineto stroke showpage\n");
    EXPECT_TRUE(r.exited && r.exitStatus == 0) << r.err;
    EXPECT_EQ(pageLines(r.err), std::vector<std::string>{"kzrender: page 1"}) << r.err;
    EXPECT_TRUE(ownMessages(r.err).empty()) << r.err;
    EXPECT_NE(r.err.find("gs: kzrender: page 7\ngs: kzrender: page 8"), std::string::npos) << r.err;
    // Nothing the document prints reaches the printer stream.
    EXPECT_EQ(r.out.size(), kPageBytes);
}

// The device's pages and the document's standard output are apart, even
// where the document writes a page of its own there.
TEST(Kzrender, ADocumentsStandardOutputIsNoPage)
{
    // The doubled backslash leaves the newline to PostScript, so the text arrives as two lines and
    // each gets its own "gs: " mark.
    const kztest::ProcessResult r = run("%!PS\n(%stdout) (w) file dup (P6 1 1 255\\nabc) writestring flushfile\n"
                                        "72 72 moveto 200 200 lineto stroke showpage\n");
    EXPECT_TRUE(r.exited && r.exitStatus == 0) << r.err;
    EXPECT_EQ(pageLines(r.err), std::vector<std::string>{"kzrender: page 1"}) << r.err;
    EXPECT_NE(r.err.find("gs: P6 1 1 255\ngs: abc"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.size(), kPageBytes);
}

// The unknown operator comes after showpage, so page 1 is already complete: it stays in the output
// and keeps its page line, while the job still ends with status 1 and a single message.
TEST(Kzrender, ADocumentErrorFailsAfterThePagesBeforeIt)
{
    const kztest::ProcessResult r = run("%!PS\n72 72 moveto 200 200 lineto stroke showpage\nno-such-operator\n");
    EXPECT_TRUE(r.exited && r.exitStatus == 1) << r.err;
    EXPECT_EQ(r.out.size(), kPageBytes);
    EXPECT_EQ(pageLines(r.err), std::vector<std::string>{"kzrender: page 1"});
    const std::vector<std::string> own = ownMessages(r.err);
    ASSERT_EQ(own.size(), 1u) << r.err;
    EXPECT_NE(own[0].find("Ghostscript ended with"), std::string::npos) << own[0];
}

TEST(Kzrender, AReaderThatGoesAwayFailsTheJobWithOneLine)
{
    kztest::ProcessSpec launch;
    // Far less than one page, so even page 1 must not be reported.
    launch.closeStdoutAfter = 1000;
    const kztest::ProcessResult r = run(kTwoPages, launch);
    EXPECT_TRUE(r.exited && r.exitStatus == 3) << r.err;
    EXPECT_TRUE(pageLines(r.err).empty()) << r.err;
    const std::vector<std::string> own = ownMessages(r.err);
    ASSERT_EQ(own.size(), 1u) << r.err;
    EXPECT_EQ(own[0], "kzrender: unable to write the raster output: Broken pipe") << own[0];
}

// Renders the same document by path and from standard input. The second run's status and size are
// checked, and the byte comparison then holds the first run to the same output.
TEST(Kzrender, ReadsTheDocumentFromStandardInput)
{
    kztest::TempDir dir;
    kztest::writeFile(dir.file("document.ps"), kTwoPages);
    kztest::ProcessSpec fromFile;
    fromFile.program = KZRENDER;
    fromFile.argv = commandLine(dir.file("document.ps"));
    kztest::ProcessSpec fromInput = fromFile;
    fromInput.argv = commandLine("");
    fromInput.stdinPath = dir.file("document.ps");
    const kztest::ProcessResult a = kztest::runProcess(fromFile);
    const kztest::ProcessResult b = kztest::runProcess(fromInput);
    EXPECT_TRUE(b.exited && b.exitStatus == 0) << b.err;
    EXPECT_EQ(b.out.size(), 2 * kPageBytes);
    EXPECT_TRUE(a.out == b.out);
}

TEST(Kzrender, ARefusedCommandLineEndsWithTwoBeforeGhostscript)
{
    kztest::ProcessSpec launch;
    launch.program = KZRENDER;
    launch.argv = commandLine("/nonexistent.ps");
    // Element 2 is the resolution, after the program and the box. The Ghostscript arguments still
    // ask for 72 dpi, so the two disagree.
    launch.argv[2] = "--resolution=600";  // not what Ghostscript is asked for
    const kztest::ProcessResult r = kztest::runProcess(launch);
    EXPECT_TRUE(r.exited && r.exitStatus == 2) << r.err;
    EXPECT_NE(r.err.find("kzrender: the Ghostscript arguments do not render at -r600"), std::string::npos) << r.err;
    // No marked line means Ghostscript printed nothing, not even about the document that does not
    // exist.
    EXPECT_EQ(r.err.find("gs: "), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
}

struct Cancel {
    const char* name;
    const char* document;  // read from standard input, which stays open
};

// GoogleTest finds this by its name and prints the case's name instead of its raw bytes.
void PrintTo(const Cancel& c, std::ostream* os)
{
    *os << c.name;
}

class Cancelled : public ::testing::TestWithParam<Cancel> { };

// The job code passes a cancel on as SIGTERM; kzrender ends of it as
// Ghostscript does, wherever it is, with no handler left in the way by the parent.
TEST_P(Cancelled, EndsOfTheSignal)
{
    kztest::BackgroundSpec launch;
    launch.program = "/bin/sh";
    // An ignored signal stays ignored across exec, so kzrender starts with SIGTERM ignored and has
    // to undo that itself. exec also keeps the process ID, so the signal sent below reaches
    // kzrender and not a shell around it.
    std::string command = "trap '' TERM; exec";
    // Single quotes keep the shell from splitting or expanding an argument; they hold as long as
    // no argument contains one.
    for (const std::string& arg : commandLine(""))
        command += " '" + arg + "'";
    launch.argv = {"/bin/sh", "-c", command};
    kztest::BackgroundProcess render(launch);
    render.writeStdin(GetParam().document);
    // Gives kzrender time to get to the state the case is named for before the signal comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    render.sendSignal(SIGTERM);
    kztest::ProcessResult r;
    ASSERT_TRUE(render.wait(30, &r)) << "still running after the cancel";
    // Death by the signal itself is required; catching it and exiting with some status would not
    // pass.
    EXPECT_FALSE(r.exited) << r.err;
    EXPECT_EQ(r.termSignal, SIGTERM) << r.err;
}

// The first document ends after one page while standard input stays open, so the interpreter waits
// for more. The second loops forever, drawing 501 lines on each page, so it cannot finish before
// the signal.
INSTANTIATE_TEST_SUITE_P(While, Cancelled,
    ::testing::Values(Cancel{"waitingForTheDocument", "%!PS\n72 72 moveto 100 100 lineto stroke showpage\n"},
        Cancel{"renderingPages", "%!PS\n{ 0 1 500 { 72 exch moveto 300 0 rlineto stroke } for showpage } loop\n"}),
    [](const ::testing::TestParamInfo<Cancel>& p) { return std::string(p.param.name); });

}  // namespace
