// SPDX-License-Identifier: Apache-2.0
// Ghostscript's speed levers change how a page is drawn, never what: the same
// pages rendered with and without them are the same bytes.
#include <string>

#include <gtest/gtest.h>

#include "ghostscript_args.h"
#include "process_runner.h"
#include "test_files.h"

namespace {

// Text in several faces and sizes from top to bottom, so that glyphs straddle
// the band edges.
const char* const textPage = R"(
/Times-Roman findfont 11 scalefont setfont
0 1 60 { /i exch def 36 760 i 12 mul sub moveto
  i 3 mod 0 eq { /Courier-Bold findfont 9 i 5 mod add scalefont setfont } if
  (Sphinx of black quartz, judge my vow: 0123456789 fi fl ff) show } for
gsave 300 400 translate 30 rotate /Helvetica-Oblique findfont 40 scalefont setfont
0 0 moveto (Rotated text) show grestore
showpage
)";

// Curves, dashes, thin lines, even-odd fills and a smooth shading over the page.
const char* const vectorPage = R"(
gsave 36 36 540 720 rectclip
<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 612 792] /Extend [true true]
   /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0.9 0.2] /C1 [0.1 0.3 0.8] /N 1 >> >> shfill
grestore
0 1 40 { /i exch def i 40 div 0 1 i 40 div sub setrgbcolor 0.3 i 0.2 mul add setlinewidth
  [i 2 mod 3 add 2] 0 setdash newpath 306 396 20 i 8 mul add 0 i 9 mul arc stroke } for
[] 0 setdash 0 setgray
newpath 100 100 moveto 500 700 lineto 500 100 lineto 100 700 lineto closepath eofill
1 0 0 setrgbcolor 0.1 setlinewidth 40 2 580 { 0 moveto 0 792 rlineto } for stroke
showpage
)";

// A colour picture scaled and turned, and a one-bit mask drawn over it.
const char* const imagePage = R"(
/pixels 64 64 mul 3 mul string def
0 1 pixels length 1 sub { /i exch def pixels i i 7 mul i 64 idiv 13 mul xor 255 and put } for
gsave 80 120 translate 12 rotate 450 560 scale
64 64 8 [64 0 0 -64 0 64] { pixels } false 3 colorimage grestore
gsave 0 0 0.6 setrgbcolor 150 300 translate 300 300 scale
32 32 true [32 0 0 -32 0 32] { <F0F0A5A50F0F5A5A> } imagemask grestore
showpage
)";

TEST(RenderingLevers, PagesAreTheSameBytesWithAndWithoutThem)
{
    kztest::TempDir dir;
    std::string document = dir.file("pages.ps");
    kztest::writeFile(document, std::string("%!PS\n") + textPage + vectorPage + imagePage);

    // 200 dpi Letter: 1700 x 2200 pixels, 11.2 MB, over Ghostscript's 10 MB
    // limit for drawing a page whole, so both runs draw it in bands.
    const int width = 1700, height = 2200;
    auto render = [&](int threads, const std::string& out) {
        kzmain::RenderRequest request{200, 612, 792, document};
        request.renderingThreads = threads;
        kztest::ProcessSpec launch;
        launch.program = KZ_GHOSTSCRIPT;
        launch.argv = kzmain::ghostscriptArguments(KZ_GHOSTSCRIPT, request);
        launch.stdoutPath = dir.file(out);
        kztest::ProcessResult result = kztest::runProcess(launch);
        EXPECT_TRUE(result.exited && result.exitStatus == 0) << result.err;
        return kztest::readFile(launch.stdoutPath);
    };
    const std::string plain = render(0, "plain.ppm");
    const std::string levers = render(4, "levers.ppm");

    // Ghostscript's header names it in a comment line before the size.
    const std::string size = "\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    ASSERT_EQ(plain.rfind("P6\n", 0), 0u);
    const size_t headerBytes = plain.find(size) + size.size();
    const size_t pageBytes = headerBytes + static_cast<size_t>(width) * height * 3;
    ASSERT_EQ(plain.size(), 3 * pageBytes);
    ASSERT_EQ(levers.size(), plain.size());
    const char* const names[] = {"text", "vector graphics", "image"};
    for (size_t page = 0; page < 3; ++page) {
        EXPECT_EQ(plain.compare(page * pageBytes, pageBytes, levers, page * pageBytes, pageBytes), 0)
            << "the " << names[page] << " page differs";
        // Not a blank page: the comparison has something to compare.
        EXPECT_LT(plain.find_first_not_of('\xff', page * pageBytes + headerBytes), (page + 1) * pageBytes)
            << "the " << names[page] << " page is blank";
    }
}

}  // namespace
