// SPDX-License-Identifier: Apache-2.0
// kzrender: Ghostscript through libgs, writing the KZ printers' raster stream
// itself on its standard output (see render_arguments.h for its command
// line). It runs where Ghostscript would, inside the job's sandbox; its
// standard error carries Ghostscript's text and its own lines
// (message_lines.h). Exit status 0 when every page went out whole; otherwise,
// after one "kzrender: " line saying why: 1 when Ghostscript failed, 3 when
// its pages could not become the stream (a page it cannot take, a write that
// failed), 2 for a refused command line.
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "ghostscript_run.h"
#include "message_lines.h"
#include "page_stream.h"
#include "printer_file.h"
#include "render_arguments.h"
#include "row_copy.h"

namespace {

// A cancel ends the process at once, whatever the parent left us.
void takeDefaultSignals()
{
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
    // A reader that goes away shows up as a failed write, with its message.
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t cancels;
    sigemptyset(&cancels);
    sigaddset(&cancels, SIGTERM);
    sigaddset(&cancels, SIGINT);
    sigaddset(&cancels, SIGHUP);
    sigprocmask(SIG_UNBLOCK, &cancels, nullptr);
}

// The printer stream gets a descriptor of its own, and standard output
// becomes standard error: nothing in this process but the page stream can
// ever write to the printer. Returns the stream's descriptor, or -1.
int takePrinterStream()
{
    int stream = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (stream < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        return -1;
    return stream;
}

}  // namespace

int main(int argc, char* argv[])
{
    takeDefaultSignals();
    kzrender::MessageLines messages(STDERR_FILENO);

    kzrender::RenderJob job;
    const std::string refusal = kzrender::parseCommandLine(std::vector<std::string>(argv, argv + argc), &job);
    if (!refusal.empty()) {
        messages.own(refusal + "; " + kzrender::kUsage);
        return 2;
    }
    const int printer = takePrinterStream();
    if (printer < 0) {
        messages.own("cannot take over standard output for the printer stream");
        return 1;
    }
    kzraster::enlargePipe(printer);

    kzrender::StreamSetup setup;
    setup.box = job.box;
    setup.resolution = job.resolution;
    setup.outFd = printer;
    setup.pageDone = [&messages](int32_t page) { messages.pageDone(page); };
    kzrender::PageStream stream(setup);
    kzrender::PrinterFile pageFile(&stream);
    if (!pageFile.get()) {
        messages.own("cannot make the stream for Ghostscript's pages");
        return 1;
    }
    const kzrender::GhostscriptEnd end
        = kzrender::runGhostscript(job.ghostscriptArgs, pageFile.get(), STDIN_FILENO, &messages);
    const bool closed = pageFile.close();

    // The first cause is named: a failed write makes Ghostscript fail too,
    // and a failed Ghostscript may leave its last page unended.
    std::string failure = stream.error();
    int status = 3;
    if (failure.empty() && !end.failure.empty()) {
        failure = end.failure;
        status = 1;
    }
    if (!stream.finish() && failure.empty())
        failure = stream.error();
    if (failure.empty() && !closed)
        failure = "cannot pass on Ghostscript's pages";
    if (failure.empty() && close(printer) != 0)
        failure = std::string("unable to write the raster output: ") + std::strerror(errno);
    if (!failure.empty()) {
        messages.own(failure);
        return status;
    }
    return 0;
}
