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

}  // namespace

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
        // Keep PostScript's own prints off the page stream.
        "-sstdout=%stderr",
    };
    if (request.inputPath.empty()) {
        args.push_back("-");
    } else {
        args.push_back("--");
        args.push_back(request.inputPath.front() == '/' ? request.inputPath : "./" + request.inputPath);
    }
    return args;
}

}  // namespace kzmain
