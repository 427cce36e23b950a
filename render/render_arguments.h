// SPDX-License-Identifier: Apache-2.0
// kzrender's command line:
//
//   kzrender --imageable-box=LEFT,BOTTOM,RIGHT,TOP --resolution=DPI -- GHOSTSCRIPT-ARGUMENTS...
//
// The box is in points from the paper's lower left corner, as the PPD gives
// it; the Ghostscript arguments (argv[0] included) are exactly those the main
// filter gives Ghostscript for PPM pages on its standard output, which
// kzrender reads in this process and makes the printer stream of.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "page_geometry.h"

namespace kzrender {

struct RenderJob {
    kzraster::ImageableBox box;
    int32_t resolution = 0;
    int copies = 1;                            // from -dNumCopies, which the device writes itself
    std::vector<std::string> ghostscriptArgs;  // what libgs is given
};

// Fills *job; returns an empty string, or why the command line is refused.
std::string parseCommandLine(const std::vector<std::string>& args, RenderJob* job);

// The usage line for a refused command line.
extern const char* const kUsage;

}  // namespace kzrender
