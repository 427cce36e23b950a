// SPDX-License-Identifier: Apache-2.0
// One run of Ghostscript's interpreter in this process, through libgs.
//
// libgs is used directly, not the gs program, for the cost of the page pipe:
// Ghostscript writes a PPM page in 4 KiB pieces, some 25,000 per 600 dpi
// page, and the kernel's pipe copies and locks around them took most of the
// time of "gs | ppmtokzraster", no less than the rendering itself. Here the
// bands are drawn straight into the buffer that goes to the printer.
#pragma once

#include <string>
#include <vector>

#include "display_device.h"
#include "message_lines.h"

namespace kzrender {

struct GhostscriptEnd {
    int code = 0;         // Ghostscript's own code: 0 when it ended well
    std::string failure;  // why not, in one line; empty when it ended well
};

// Runs args (argv[0] included) with the display device: Ghostscript reads
// its standard input from inFd and writes all its text to messages.
GhostscriptEnd runGhostscript(
    const std::vector<std::string>& args, DisplayDevice* device, int inFd, MessageLines* messages);

}  // namespace kzrender
