// SPDX-License-Identifier: Apache-2.0
// The Ghostscript command line that renders a job's PostScript to raw PPM pages.
#pragma once

#include <string>
#include <vector>

namespace kzmain {

// What the job asks of the rendering beyond size and resolution.
struct RenderEffects {
    bool monochrome = false;        // gray pages: every pixel R = G = B
    bool tonerSaver = false;        // lighter pages: half the ink
    bool turnPage = false;          // the page turned by 180 degrees
    std::string monochromeProfile;  // the output ICC profile that renders gray
    std::string pageList;           // the pages to print, "1,3"; empty for all
};

// What Ghostscript is told: only numbers from the job settings, fixed texts
// and the paths of the input and of our own profile.
struct RenderRequest {
    int resolution;         // dots per inch, both directions
    float pageWidthPoints;  // paper size of the job's page size
    float pageLengthPoints;
    std::string inputPath;     // the PostScript file; empty for standard input
    int renderingThreads = 0;  // bands drawn side by side; 0 keeps Ghostscript's one-thread defaults
    RenderEffects effects{};
    int copies = 1;             // each page rendered this often, one copy after the other
    bool showDrawnPage = true;  // after the document, kShowDrawnPage
};

// The switches and set-up code that give the effects, in front of the input.
std::vector<std::string> effectArguments(const RenderEffects& effects);

// What runs after the document: the page it drew, when it showed none and
// pstops wrapped it.
extern const char* const kShowDrawnPage;

// Threads worth giving Ghostscript on a machine with this many processors:
// 0 on one, at most 4 so that a few jobs at once do not crowd each other out.
int renderingThreadsFor(int processors);

// Full argument vector, argv[0] included. The job's option texts never take part:
// every argument is fixed text or a number, and the input path follows "-f"
// (and "./" when relative), so no path can read as a switch or a device name.
std::vector<std::string> ghostscriptArguments(const std::string& program, const RenderRequest& request);

}  // namespace kzmain
