// SPDX-License-Identifier: Apache-2.0
#include "ghostscript_args.h"

#include <cstdio>

namespace kzmain {

namespace {

std::string points(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
    return text;
}

// Ghostscript draws a page over 10 MB (a Letter or A4 page at 300 or 600 dpi)
// in bands, by default one band after the other on the interpreter's own
// thread, between writing the pixels out. On several threads the bands are
// drawn side by side while the finished ones are written, each thread with a
// band buffer of its own (4 MB). The band height stays Ghostscript's: another
// one (-dBufferSpace, -dMaxBitmap) moves pixels of some dashed curves.
void addRenderingLevers(std::vector<std::string>* args, int threads)
{
    if (threads > 0)
        args->push_back("-dNumRenderingThreads=" + std::to_string(threads));
}

}  // namespace

// A page that pstops wrapped and that was never shown still prints: an EPS
// figure has no showpage of its own, and pstops has taken away the EPSF
// header by which Ghostscript would have shown it and turned showpage off
// around it, keeping the real one as ESPshowpage. Any other document that
// showed no page (an empty file, a PostScript file without pages, what is
// left of a broken PDF) prints nothing.
const char* const kShowDrawnPage = "currentdevice getdeviceprops .dicttomark /PageCount get 0 eq "
                                   "{userdict /ESPshowpage known {userdict /ESPshowpage get exec} if} if";

int renderingThreadsFor(int processors)
{
    constexpr int mostThreads = 4;
    if (processors < 2)
        return 0;
    return processors < mostThreads ? processors : mostThreads;
}

std::vector<std::string> ghostscriptArguments(const std::string& program, const RenderRequest& request)
{
    std::vector<std::string> args = {
        program,
        "-q",
        "-dSAFER",
        "-dBATCH",
        "-dNOPAUSE",
        "-dNOPROMPT",
        "-sDEVICE=ppmraw",
        "-r" + std::to_string(request.resolution),
        "-dDEVICEWIDTHPOINTS=" + points(request.pageWidthPoints),
        "-dDEVICEHEIGHTPOINTS=" + points(request.pageLengthPoints),
        // The queue's page size wins over the document's own setpagedevice requests,
        // so that the pages match the raster filter's imageable box.
        "-dFIXEDMEDIA",
        "-sOutputFile=%stdout",
        // PostScript's own prints go with Ghostscript's messages, which the
        // main filter relays as harmless lines, never onto the page stream.
        "-sstdout=%stderr",
    };
    addRenderingLevers(&args, request.renderingThreads);
    if (request.copies > 1)
        args.push_back("-dNumCopies=" + std::to_string(request.copies));
    std::vector<std::string> effects = effectArguments(request.effects);
    args.insert(args.end(), effects.begin(), effects.end());
    if (request.inputPath.empty()) {
        args.push_back("-");
    } else {
        // "-f" and a path that begins with "/" or "./": no switch, no device name.
        args.push_back("-f");
        args.push_back(request.inputPath.front() == '/' ? request.inputPath : "./" + request.inputPath);
    }
    if (request.showDrawnPage) {
        args.push_back("-c");
        args.push_back(kShowDrawnPage);
    }
    return args;
}

}  // namespace kzmain
