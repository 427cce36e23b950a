// SPDX-License-Identifier: Apache-2.0
#include "blank_pages.h"

#include "child_process.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kzmain {

std::vector<std::string> bboxArguments(const std::string& ghostscript, const RenderRequest& request)
{
    // The render's own arguments, to the bbox device, which reports on
    // standard error; the document's own prints go to standard output and are
    // dropped, so they cannot pose as the report.
    std::vector<std::string> args;
    for (const std::string& arg : ghostscriptArguments(ghostscript, request)) {
        if (arg.rfind("-sDEVICE=", 0) == 0)
            args.push_back("-sDEVICE=bbox");
        else if (arg.rfind("-sOutputFile=", 0) != 0 && arg.rfind("-sstdout=", 0) != 0)
            args.push_back(arg);
    }
    return args;
}

MarkedPages markedPagesFromReport(const std::string& report)
{
    MarkedPages marked;
    marked.known = true;
    std::istringstream lines(report);
    std::string line;
    while (std::getline(lines, line)) {
        long box[4];
        if (std::sscanf(line.c_str(), "%%%%BoundingBox: %ld %ld %ld %ld", &box[0], &box[1], &box[2], &box[3]) != 4)
            continue;
        ++marked.pages;
        if (box[0] == 0 && box[1] == 0 && box[2] == 0 && box[3] == 0)
            continue;
        marked.pageList += (marked.pageList.empty() ? "" : ",") + std::to_string(marked.pages);
    }
    return marked;
}

}  // namespace kzmain
