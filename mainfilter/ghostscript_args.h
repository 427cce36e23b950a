// The Ghostscript command line that renders a job's PostScript to raw PPM pages.
#pragma once

#include <string>
#include <vector>

namespace kzmain {

// What Ghostscript is told: only numbers from the job settings and the input's path.
struct RenderRequest {
    int resolution;         // dots per inch, both directions
    float pageWidthPoints;  // paper size of the job's page size
    float pageLengthPoints;
    std::string inputPath;     // the PostScript file; empty for standard input
    int renderingThreads = 0;  // bands drawn side by side; 0 keeps Ghostscript's one-thread defaults
};

// Threads worth giving Ghostscript on a machine with this many processors:
// 0 on one, at most 4 so that a few jobs at once do not crowd each other out.
int renderingThreadsFor(int processors);

// Full argument vector, argv[0] included. The job's option texts never take part:
// every argument is fixed text or a number, and the input path follows "--"
// (and "./" when relative), so no path can read as a switch or a device name.
std::vector<std::string> ghostscriptArguments(const std::string& program, const RenderRequest& request);

}  // namespace kzmain
