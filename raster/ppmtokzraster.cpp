// SPDX-License-Identifier: Apache-2.0
// ppmtokzraster: CUPS filter from raw PPM pages to the KZ printers' raster stream.
//
//   ppmtokzraster job-id user title copies options [file]
//
// Each page is fitted to the imageable area of the job's page size and leaves
// as a 44-byte page header followed by its rows.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

#include <cups/cups.h>
#include <cups/ppd.h>

#include "job_ppd.h"
#include "kzsettings.h"
#include "log_escape.h"
#include "page_loop.h"
#include "page_report.h"
#include "print_settings.h"
#include "unique_fd.h"

namespace {

using kzsettings::logEscape;

using QueuePpd = kzsettings::PpdFile;

// The job's options, freed when they go.
struct JobOptions {
    JobOptions(const JobOptions&) = delete;
    JobOptions& operator=(const JobOptions&) = delete;
    explicit JobOptions(const char* text) : count(cupsParseOptions(text, 0, &options)) { }
    ~JobOptions()
    {
        if (options)
            cupsFreeOptions(count, options);
    }
    cups_option_t* options = nullptr;
    int count = 0;
};

QueuePpd openQueuePpd(const KzLog* log)
{
    const char* path = std::getenv("PPD");
    if (!path) {
        kzLogf(log, KZ_LOG_ERROR, "the PPD environment variable is not set.");
        return nullptr;
    }
    QueuePpd ppd(ppdOpenFile(path));
    if (!ppd) {
        int line = 0;
        ppd_status_t why = ppdLastError(&line);
        kzLogf(log, KZ_LOG_ERROR, "unable to open the PPD file \"%s\": %s (line %d).", logEscape(path).c_str(),
            ppdErrorString(why), line);
    }
    return ppd;
}

}  // namespace

int main(int argc, char* argv[])
{
    std::setbuf(stderr, nullptr);
    // Every message: one line each on standard error, for the scheduler.
    const KzLog log{kzLogToStream, nullptr};
    // A consumer that goes away must show up as a failed write, not kill the job.
    std::signal(SIGPIPE, SIG_IGN);

    if (argc != 6 && argc != 7) {
        kzLogf(&log, KZ_LOG_ERROR, "ppmtokzraster job-id user title copies options [file]");
        return 1;
    }
    kzproc::UniqueFd file;
    if (argc == 7) {
        file.reset(open(argv[6], O_RDONLY | O_CLOEXEC));
        if (!file) {
            kzLogf(&log, KZ_LOG_ERROR, "unable to open raster file.");
            return 1;
        }
    }
    const int input = file ? file.get() : STDIN_FILENO;

    QueuePpd ppd = openQueuePpd(&log);
    if (!ppd)
        return 1;
    ppdMarkDefaults(ppd.get());
    const JobOptions options(argv[5]);
    if (options.options)
        cupsMarkOptions(ppd.get(), options.count, options.options);

    // A job without a usable page size ends before any output, with 255.
    int status = 255;
    kzraster::RowBuffer rows;
    kzjob::PrintSettings settings;
    const kzjob::PpdDecision decision = kzjob::decideFromPpd(ppd.get(), &log, &settings);
    // selectPageSize is silent when the marked size has no size record: say which one.
    if (decision.problem == kzjob::PageSizeProblem::NoSizeRecord)
        kzLogf(&log, KZ_LOG_ERROR, "the PPD has no paper size for page size \"%s\".",
            logEscape(decision.choice, kzsettings::kLogTextLimit, "\"").c_str());
    // A size without paper is this filter's to cut, as any other.
    if (decision.problem == kzjob::PageSizeProblem::None || decision.problem == kzjob::PageSizeProblem::NoPaperSize) {
        kzraster::enlargePipe(input);
        kzraster::enlargePipe(STDOUT_FILENO);
        // This filter's resolution is KVOutputMode's alone.
        const int32_t resolution = settings.ppmResolution;
        kzraster::reportJobSetup(kzjob::sizeRecord(settings), resolution, &log);
        kzraster::DescriptorSink printer(STDOUT_FILENO);
        int32_t pages = 0;
        status = kzraster::convertPages(input, &printer, settings.box, resolution, &rows, &log, &pages);
        if (status == 0 && pages == 0)
            kzraster::reportNoPages(&log);
    }
    return status;
}
