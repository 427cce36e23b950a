// SPDX-License-Identifier: Apache-2.0
// One run of Ghostscript's interpreter in this process, through libgs.
//
// libgs is used directly, not the gs program, for the cost of the page pipe:
// Ghostscript writes a PPM page in 4 KiB pieces, some 25,000 per 600 dpi
// page, and the kernel's pipe copies and locks around them took most of the
// time of "gs | ppmtokzraster", no less than the rendering itself. Here its
// printer device (which draws its bands on -dNumRenderingThreads threads)
// writes its pages to a stdio stream in this process.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "message_lines.h"

namespace kzrender {

struct GhostscriptEnd {
    int code = 0;         // Ghostscript's own code: 0 when it ended well
    std::string failure;  // why not, in one line; empty when it ended well
};

// Runs args (argv[0] included): Ghostscript reads its standard input from
// inFd, writes its text to messages and an output file of "%stdout" to pages.
GhostscriptEnd runGhostscript(const std::vector<std::string>& args, FILE* pages, int inFd, MessageLines* messages);

}  // namespace kzrender
