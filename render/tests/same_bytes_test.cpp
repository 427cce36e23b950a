// SPDX-License-Identifier: Apache-2.0
// kzrender writes the very bytes of the chain it replaces: Ghostscript with
// the main filter's arguments writing PPM pages into ppmtokzraster, with the
// bundled PPD. Text, vector art with smooth shadings and pictures, at 300
// and 600 dpi, with the job's effects.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <cups/ppd.h>
#include <gtest/gtest.h>

#include <ostream>

#include "ghostscript_args.h"
#include "process_runner.h"
#include "raster_header.h"
#include "test_files.h"

namespace {

struct Row {
    const char* name;
    const char* document;  // in the fixtures folder
    // 300 makes the test pass KVOutputMode=300x300 to the raster filter; with another value no
    // output mode is passed there, while Ghostscript's arguments and kzrender get the number
    // itself.
    int resolution;
    const char* pageSize;
    kzmain::RenderEffects effects;
    int copies;
    int threads;
};

// Stays zero with an empty box when the lookup fails; the failure is recorded, but the test goes
// on with these values.
struct PaperSize {
    float width = 0;
    float length = 0;
    std::string box;  // kzrender's --imageable-box
};

// The PPD's own numbers, widened to double exactly as the raster filter widens them.
PaperSize paperSize(const char* name)
{
    PaperSize paper;
    ppd_file_t* ppd = ppdOpenFile(BUNDLED_PPD);
    if (!ppd) {
        ADD_FAILURE() << "cannot open " << BUNDLED_PPD;
        return paper;
    }
    if (ppd_size_t* size = ppdPageSize(ppd, name)) {
        char box[160];
        // Seventeen significant digits bring a double back exactly, so no precision is lost on the
        // command line. A PPD's 780.1 is held as a float and prints as 780.0999755859375; a
        // rounded 780.1 would be another double. Four numbers of at most 24 characters, three
        // commas and the final zero need 100 bytes.
        std::snprintf(box, sizeof box, "%.17g,%.17g,%.17g,%.17g", static_cast<double>(size->left),
            static_cast<double>(size->bottom), static_cast<double>(size->right), static_cast<double>(size->top));
        // size points into ppd, so its values are copied before ppdClose frees it.
        paper = {size->width, size->length, box};
    } else {
        ADD_FAILURE() << "the PPD has no page size " << name;
    }
    ppdClose(ppd);
    return paper;
}

// Where two files first differ, or -1 when they are the same bytes.
long long firstDifference(const std::string& a, const std::string& b)
{
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    std::vector<char> ba(1 << 20), bb(1 << 20);
    long long at = 0;
    for (;;) {
        // At the end of a file read sets the stream's fail state, but gcount still tells how many
        // bytes arrived, and later reads give zero. The last, shorter chunk is thus compared too.
        fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
        fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
        const std::streamsize na = fa.gcount(), nb = fb.gcount();
        for (std::streamsize i = 0; i < std::min(na, nb); ++i)
            if (ba[static_cast<size_t>(i)] != bb[static_cast<size_t>(i)])
                return at + i;
        // The common part matched, so one file ended first: 10 bytes against their first 7 give 7.
        if (na != nb)
            return at + std::min(na, nb);
        if (na == 0)
            return -1;
        // at counts the chunks already matched: a difference at index 5 of the second chunk is
        // reported as 1048576 + 5 = 1048581.
        at += na;
    }
}

// Pages of the stream that hold a mark: a blank stream would compare equal too.
int markedPages(const std::string& path)
{
    const std::string stream = kztest::readFile(path);
    int marked = 0;
    // The stream is walked as a header followed by bytesPerPage bytes, page after page, until too
    // little is left for another header.
    for (size_t at = 0; at + kzraster::kRasterHeaderSize <= stream.size();) {
        const auto h = kzraster::decodeRasterHeader(reinterpret_cast<const unsigned char*>(stream.data() + at));
        at += kzraster::kRasterHeaderSize;
        const size_t bytes = static_cast<size_t>(h.bytesPerPage);
        // The search runs on past this page, so the result counts only when it lies before the
        // page's end. Bytes of 0xff are taken as blank, and npos, the largest size_t, fails the
        // comparison too.
        const size_t mark = stream.find_first_not_of('\xff', at);
        marked += mark < at + bytes ? 1 : 0;
        at += bytes;
    }
    return marked;
}

// Named by their names in test output, not by their bytes.
void PrintTo(const Row& c, std::ostream* os)
{
    *os << c.name;
}

class SameBytes : public ::testing::TestWithParam<Row> { };

TEST_P(SameBytes, AsGhostscriptIntoTheRasterFilter)
{
    const Row& row = GetParam();
    kztest::TempDir dir;
    const PaperSize paper = paperSize(row.pageSize);
    kzmain::RenderRequest request{
        row.resolution, paper.width, paper.length, std::string(KZ_RENDER_FIXTURES) + "/" + row.document};
    request.renderingThreads = row.threads;
    request.effects = row.effects;
    request.copies = row.copies;
    // One list for both ways, so a difference in the output cannot come from different Ghostscript
    // arguments.
    const std::vector<std::string> gsArgs = kzmain::ghostscriptArguments(KZ_GHOSTSCRIPT, request);

    kztest::ProcessSpec gs;
    gs.program = KZ_GHOSTSCRIPT;
    gs.argv = gsArgs;
    gs.stdoutPath = dir.file("pages.ppm");
    const kztest::ProcessResult rendered = kztest::runProcess(gs);
    ASSERT_TRUE(rendered.exited && rendered.exitStatus == 0) << rendered.err;

    kztest::ProcessSpec raster;
    raster.program = PPMTOKZRASTER;
    std::string options = std::string("PageSize=") + row.pageSize;
    if (row.resolution == 300)
        options += " KVOutputMode=300x300";
    // The order of a CUPS filter's arguments: job, user, title, copies, options. No file name
    // follows, so the pages come from standard input. Copies stays 1 even for twoCopies300, whose
    // two copies are asked for in the request behind gsArgs.
    raster.argv = {PPMTOKZRASTER, "1", "user", "title", "1", options};
    raster.env["PPD"] = BUNDLED_PPD;
    raster.stdinPath = gs.stdoutPath;
    raster.stdoutPath = dir.file("chain.kz");
    const kztest::ProcessResult converted = kztest::runProcess(raster);
    ASSERT_TRUE(converted.exited && converted.exitStatus == 0) << converted.err;

    kztest::ProcessSpec render;
    render.program = KZRENDER;
    render.argv = {KZRENDER, "--imageable-box=" + paper.box, "--resolution=" + std::to_string(row.resolution), "--"};
    render.argv.insert(render.argv.end(), gsArgs.begin(), gsArgs.end());
    render.stdoutPath = dir.file("kzrender.kz");
    const kztest::ProcessResult direct = kztest::runProcess(render);
    ASSERT_TRUE(direct.exited && direct.exitStatus == 0) << direct.err;

    const long long at = firstDifference(raster.stdoutPath, render.stdoutPath);
    EXPECT_EQ(at, -1) << "the streams differ from byte " << at << " on";
    // Reached even when the streams differ, as the check above is an EXPECT. For equal streams one
    // count speaks for both.
    const int pages = markedPages(render.stdoutPath);
    EXPECT_GT(pages, 0) << "no page holds a mark";
    // One line per page that went out, as the raster filter reports them.
    int pageLines = 0;
    // rfind from position 0 can match only at the start, so the same text further along a line is
    // not counted.
    for (const std::string& line : kztest::splitLines(direct.err))
        pageLines += line.rfind("kzrender: page ", 0) == 0 ? 1 : 0;
    int filterPages = 0;
    for (const std::string& line : kztest::splitLines(converted.err))
        filterPages += line.rfind("PAGE: ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(pageLines, filterPages) << direct.err;
}

kzmain::RenderEffects none()
{
    return {};
}

kzmain::RenderEffects monochrome()
{
    kzmain::RenderEffects e;
    e.monochrome = true;
    e.monochromeProfile = MONOCHROME_PROFILE;
    return e;
}

kzmain::RenderEffects tonerSaver()
{
    kzmain::RenderEffects e;
    e.tonerSaver = true;
    return e;
}

kzmain::RenderEffects turnedSecondPageOnly()
{
    kzmain::RenderEffects e;
    e.turnPage = true;
    e.pageList = "2";
    return e;
}

// The 600 dpi rows request 4 threads and the 300 dpi ones 0, except pictureA4Threads300 with 2.
// copiesTheDocumentAsksFor300 requests one copy, leaving any more to the document itself.
INSTANTIATE_TEST_SUITE_P(Documents, SameBytes,
    ::testing::Values(Row{"text300", "text.ps", 300, "Letter", none(), 1, 0},
        Row{"text600", "text.ps", 600, "Letter", none(), 1, 4},
        Row{"vectorShading300", "vector-shading.ps", 300, "Letter", none(), 1, 0},
        Row{"vectorShading600", "vector-shading.ps", 600, "Letter", none(), 1, 4},
        Row{"picture300", "picture.ps", 300, "Letter", none(), 1, 0},
        Row{"picture600", "picture.ps", 600, "Letter", none(), 1, 4},
        Row{"pictureA4Threads300", "picture.ps", 300, "A4", none(), 1, 2},
        Row{"monochromeVector300", "vector-shading.ps", 300, "Letter", monochrome(), 1, 0},
        Row{"monochromePicture600", "picture.ps", 600, "Letter", monochrome(), 1, 4},
        Row{"tonerSaverPicture300", "picture.ps", 300, "Letter", tonerSaver(), 1, 0},
        Row{"turnedSecondPage300", "text.ps", 300, "Letter", turnedSecondPageOnly(), 1, 0},
        Row{"twoCopies300", "text.ps", 300, "A4", none(), 2, 0},
        Row{"copiesTheDocumentAsksFor300", "own-copies.ps", 300, "Letter", none(), 1, 0}),
    [](const ::testing::TestParamInfo<Row>& p) { return std::string(p.param.name); });

}  // namespace
