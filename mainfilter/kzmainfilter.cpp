// SPDX-License-Identifier: Apache-2.0
// kzmainfilter: the main filter of a KZ queue. Renders the job's PostScript
// (from kzprefilter) or PDF (from pdftopdf) with Ghostscript at the job's
// page size and resolution and turns the pages into the printer's raster
// stream in this process, on standard output.
//
//   kzmainfilter job-id user title copies options [file]

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "byte_sink.h"
#include "cancel.h"
#include "kzsettings.h"
#include "outcome.h"
#include "pdf_copies.h"
#include "print_document.h"
#include "print_settings.h"
#include "printable.h"
#include "row_copy.h"
#include "trusted_file.h"

#ifndef KZ_GHOSTSCRIPT
#define KZ_GHOSTSCRIPT "/usr/bin/gs"
#endif
#ifndef KZ_PROFILE_DIR
#define KZ_PROFILE_DIR "/usr/share/kzfilters"
#endif

namespace {

using kzproc::printable;

// The monochrome profile is installed beside the main filter in the build tree.
std::string besideThisProgram(const char* name)
{
    char self[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return "";
    std::string path(self, static_cast<size_t>(length));
    return path.substr(0, path.rfind('/') + 1) + name;
}

// A file we hand to Ghostscript passes the rule the prefilter applies to the
// main filter. Returns its checked descriptor, or -1: after an "ERROR: "
// line when it is refused, with errno when there is no such file.
int trustedFile(const std::string& path)
{
    kzproc::TrustedFile file = kzproc::openTrustedFile(path.c_str());
    if (!file.refusal.empty())
        std::fprintf(stderr, "ERROR: kzmainfilter will not use %s: %s.\n", printable(path).c_str(),
            printable(file.refusal).c_str());
    errno = file.error;
    return file.fd;
}

// The monochrome profile: beside this program in the build tree, else where
// the install puts it. 0, or 1 after an "ERROR: " line.
int findMonochromeProfile(std::string* path)
{
    for (const std::string& candidate :
        {besideThisProgram("kz-monochrome.icc"), std::string(KZ_PROFILE_DIR "/kz-monochrome.icc")}) {
        int fd = trustedFile(candidate);
        if (fd >= 0) {
            close(fd);
            *path = candidate;
            return 0;
        }
        int error = errno;
        if (error == 0)
            return 1;  // refused, and said so
        if (error != ENOENT) {
            std::fprintf(stderr, "ERROR: cannot read the monochrome profile %s: %s\n", printable(candidate).c_str(),
                std::strerror(error));
            return 1;
        }
    }
    std::fprintf(stderr, "ERROR: cannot read the monochrome profile %s: %s\n", KZ_PROFILE_DIR "/kz-monochrome.icc",
        std::strerror(ENOENT));
    return 1;
}

bool readable(const char* path)
{
    int fd = open(path, O_RDONLY);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

// The job's settings, from the PPD with the job's options marked on it
// (opened once): 0, or the exit status after an "ERROR: " line (255 when the
// job has no page size, as in the raster filter).
int readJobSettings(const char* optionsString, kzjob::PrintSettings* settings, const KzLog* log)
{
    ppd_file_t* ppd = nullptr;
    int numOptions = 0;
    cups_option_t* options = nullptr;
    if (openJobPpdLogged(&ppd, &numOptions, &options, optionsString, log) != 0)
        return 1;
    const kzjob::PpdDecision decision = kzjob::decideFromPpd(ppd, log, settings);
    closeJobPpd(ppd, numOptions, options);
    switch (decision.problem) {
    case kzjob::PageSizeProblem::None:
        return 0;
    case kzjob::PageSizeProblem::Reported:
        return 255;
    case kzjob::PageSizeProblem::NoSizeRecord:
    case kzjob::PageSizeProblem::NoPaperSize:
        break;
    }
    std::fprintf(stderr, "ERROR: the job's page size has no paper size in the PPD\n");
    return decision.problem == kzjob::PageSizeProblem::NoSizeRecord ? 255 : 1;
}

}  // namespace

int main(int argc, char* argv[])
{
    setbuf(stderr, nullptr);
    // From the start, so that a cancel at any point still removes the job's folder.
    kzproc::installCancelHandler();
    // A printer that goes away shows up as a failed write, not a killed job.
    std::signal(SIGPIPE, SIG_IGN);
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr, "ERROR: kzmainfilter job-id user title copies options [file]\n");
        return 1;
    }

    kzjob::PrintJob job;
    job.ghostscript = KZ_GHOSTSCRIPT;
    job.documentFd = STDIN_FILENO;
#ifdef KZ_RENDER_UNSANDBOXED
    // Only in the build the benchmark compares with: never installed.
    job.sandboxed = false;
#endif
    if (argc == 7) {
        if (!readable(argv[6])) {
            std::fprintf(
                stderr, "ERROR: unable to open print file %s: %s\n", printable(argv[6]).c_str(), std::strerror(errno));
            return 1;
        }
        job.documentPath = argv[6];
    }
    // The libraries report through this: one line each on standard error.
    const KzLog log{kzLogToStream, nullptr};
    kzjob::PrintSettings settings;
    if (int status = readJobSettings(argv[5], &settings, &log))
        return status;
    settings.copies = kzmain::copyCount(argv[4]);
    settings.collated = kzmain::collatedCopies(argv[5]);
    settings.copiesFromCupsFilters = true;
    settings.renderingThreads = kzjob::renderingThreadsForThisJob();
    if (settings.monochrome && findMonochromeProfile(&job.monochromeProfile) != 0)
        return 1;

    kzjob::JobContext context;
    context.log = &log;
    context.cancelled = [] { return kzproc::jobCancelled(); };
    context.program = "kzmainfilter";
    kzraster::DescriptorSink printer(STDOUT_FILENO, context.cancelled);
    kzraster::enlargePipe(STDOUT_FILENO);
    const kzjob::PrintOutcome printed = kzjob::printDocument(job, &printer, settings, context);
    if (printed.failedToStart)
        return 1;
    if (printed.cancelled)
        return 1;
    if (printed.allBlank)
        return 0;
    kzmain::PipelineEnd end;
    end.renderStatus = printed.renderStatus;
    end.rasterStatus = W_EXITCODE(printed.loopStatus, 0);
    kzmain::JobOutcome outcome = kzmain::judgePipeline(end);
    if (!outcome.message.empty())
        std::fprintf(stderr, "%s\n", outcome.message.c_str());
    return outcome.status;
}
