// SPDX-License-Identifier: Apache-2.0
// kzmainfilter: the main filter of a KZ queue. Renders the job's PostScript
// (from kzprefilter) or PDF (from pdftopdf) with Ghostscript at the job's
// page size and resolution and turns the pages into the printer's raster
// stream in this process, on standard output.
//
//   kzmainfilter job-id user title copies options [file]

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "byte_sink.h"
#include "cancel.h"
#include "installed_files.h"
#include "job_ppd.h"
#include "kzsettings.h"
#include "log_escape.h"
#include "outcome.h"
#include "pdf_copies.h"
#include "print_document.h"
#include "print_settings.h"
#include "row_copy.h"
#include "unique_fd.h"

namespace {

using kzsettings::logEscape;

// The monochrome profile, checked by the rule the prefilter applies to the
// main filter. 0, or 1 after an error message.
int findMonochromeProfile(std::string* path, const KzLog* log)
{
    const kzjob::ProfileLookup found = kzjob::findMonochromeProfile();
    if (!found.path.empty()) {
        *path = found.path;
        return 0;
    }
    if (!found.refusal.empty())
        kzLogf(log, KZ_LOG_ERROR, "kzmainfilter will not use %s: %s.", logEscape(found.candidate).c_str(),
            logEscape(found.refusal).c_str());
    else
        kzLogf(log, KZ_LOG_ERROR, "cannot read the monochrome profile %s: %s", logEscape(found.candidate).c_str(),
            std::strerror(found.error));
    return 1;
}

bool readable(const char* path)
{
    return static_cast<bool>(kzproc::UniqueFd(open(path, O_RDONLY | O_CLOEXEC)));
}

// The job's settings, from the PPD with the job's options marked on it
// (opened once): 0, or the exit status after an error message (255 when the
// job has no page size, as in the raster filter).
int readJobSettings(const char* optionsString, kzjob::PrintSettings* settings, const KzLog* log)
{
    kzsettings::JobPpd ppd;
    if (ppd.open(optionsString, log) != 0)
        return 1;
    const kzjob::PpdDecision decision = kzjob::decideFromPpd(ppd.ppd(), log, settings);
    switch (decision.problem) {
    case kzjob::PageSizeProblem::None:
        return 0;
    case kzjob::PageSizeProblem::Reported:
        return 255;
    case kzjob::PageSizeProblem::NoSizeRecord:
    case kzjob::PageSizeProblem::NoPaperSize:
        break;
    }
    kzLogf(log, KZ_LOG_ERROR, "the job's page size has no paper size in the PPD");
    return decision.problem == kzjob::PageSizeProblem::NoSizeRecord ? 255 : 1;
}

}  // namespace

int main(int argc, char* argv[])
{
    setbuf(stderr, nullptr);
    // From the start, so that a cancel at any point still removes the job's folder.
    const kzproc::CancelTest cancelled = kzproc::installCancelHandler();
    // A printer that goes away shows up as a failed write, not a killed job.
    std::signal(SIGPIPE, SIG_IGN);
    // Every message of the job: one line each on standard error, for the scheduler.
    const KzLog log{kzLogToStream, nullptr};
    if (argc != 6 && argc != 7) {
        kzLogf(&log, KZ_LOG_ERROR, "kzmainfilter job-id user title copies options [file]");
        return 1;
    }

    kzjob::PrintJob job;
    job.ghostscript = kzjob::installedGhostscript();
    job.renderer = kzjob::findRenderer();
    job.documentFd = STDIN_FILENO;
#ifdef KZ_RENDER_UNSANDBOXED
    // Only in the build the benchmark compares with: never installed.
    job.sandboxed = false;
#endif
    if (argc == 7) {
        if (!readable(argv[6])) {
            kzLogf(&log, KZ_LOG_ERROR, "unable to open print file %s: %s", logEscape(argv[6]).c_str(),
                std::strerror(errno));
            return 1;
        }
        job.documentPath = argv[6];
    }
    kzjob::PrintSettings settings;
    if (int status = readJobSettings(argv[5], &settings, &log))
        return status;
    settings.copies = kzmain::copyCount(argv[4]);
    settings.collated = kzmain::collatedCopies(argv[5]);
    settings.copiesFromCupsFilters = true;
    settings.renderingThreads = kzjob::renderingThreadsForThisJob();
    if (settings.monochrome && findMonochromeProfile(&job.monochromeProfile, &log) != 0)
        return 1;

    kzjob::JobContext context;
    context.log = &log;
    context.cancelled = cancelled;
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
    end.loopStatus = printed.loopStatus;
    const kzmain::JobOutcome outcome = kzmain::judgePipeline(end);
    if (!outcome.message.empty())
        kzLogf(&log, KZ_LOG_ERROR, "%s", outcome.message.c_str());
    return outcome.status;
}
