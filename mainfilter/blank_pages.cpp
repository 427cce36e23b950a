// SPDX-License-Identifier: Apache-2.0
#include "blank_pages.h"

#include "cancel.h"
#include "child.h"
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
namespace {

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

// Far more than the bbox device writes for the longest job (some 80 bytes a
// page), and a bound on what a document writing to %stderr costs us.
constexpr size_t kMostReportBytes = 16 << 20;

// Runs the pass as the rendering runs (a child the cancel reaches, the job's
// folder as its TMPDIR) and returns what it wrote on standard error; false
// when it could not run, failed, or wrote more than a report can be (the
// rest is drained, so that Ghostscript never waits on it).
bool runBboxPass(const std::vector<std::string>& args, const std::string& folder, const kzproc::Sandbox& sandbox,
    std::string* report)
{
    int messages[2];
    if (kzproc::openChildPipe(messages) != 0)
        return false;
    int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nothing < 0) {
        close(messages[0]);
        close(messages[1]);
        return false;
    }
    kzproc::ChildSpec launch;
    launch.program = args.front();
    launch.args = args;
    launch.stdinFd = nothing;
    launch.stdoutFd = nothing;
    launch.stderrFd = messages[1];
    launch.setEnv = {"TMPDIR=" + folder, "TEMP=" + folder};
    launch.sandbox = &sandbox;
    kzproc::ChildStart start = kzproc::startChild(launch);
    close(messages[1]);
    close(nothing);
    if (start.pid < 0) {
        close(messages[0]);
        return false;
    }
    char buffer[4096];
    bool tooLong = false;
    const kzproc::CancelTest cancelled = kzproc::jobCancelled;
    for (;;) {
        ssize_t n = kzproc::readUnlessCancelled(messages[0], buffer, sizeof buffer, cancelled);
        if (n > 0 && !tooLong && report->size() + static_cast<size_t>(n) <= kMostReportBytes)
            report->append(buffer, static_cast<size_t>(n));
        else if (n > 0)
            tooLong = true;
        else if (n == 0 || errno != EINTR || cancelled())
            break;
    }
    close(messages[0]);
    if (tooLong)
        report->clear();
    int status = kzproc::Child(start.pid).wait(cancelled);
    if (status == -1)
        return false;
    return !tooLong && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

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

MarkedPages findMarkedPages(const std::string& ghostscript, const RenderRequest& request, const std::string& folder,
    const kzproc::Sandbox& sandbox)
{
    std::string report;
    if (request.inputPath.empty() || !runBboxPass(bboxArguments(ghostscript, request), folder, sandbox, &report))
        return MarkedPages{};
    return markedPagesFromReport(report);
}

}  // namespace kzmain
