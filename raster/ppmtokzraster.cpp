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
#include <fcntl.h>
#include <unistd.h>

#include <cups/cups.h>
#include <cups/ppd.h>

#include "kzsettings.h"
#include "page_loop.h"
#include "page_report.h"
#include "print_settings.h"

namespace {

ppd_file_t* openQueuePpd()
{
    const char* path = std::getenv("PPD");
    if (!path) {
        std::fputs("ERROR: the PPD environment variable is not set.\n", stderr);
        return nullptr;
    }
    ppd_file_t* ppd = ppdOpenFile(path);
    if (!ppd) {
        int line = 0;
        ppd_status_t why = ppdLastError(&line);
        std::fprintf(
            stderr, "ERROR: unable to open the PPD file \"%s\": %s (line %d).\n", path, ppdErrorString(why), line);
    }
    return ppd;
}

}  // namespace

int main(int argc, char* argv[])
{
    std::setbuf(stderr, nullptr);
    // The libraries report through this: one line each on standard error, for the scheduler.
    const KzLog log{kzLogToStream, nullptr};
    // A consumer that goes away must show up as a failed write, not kill the job.
    std::signal(SIGPIPE, SIG_IGN);

    if (argc != 6 && argc != 7) {
        std::fputs("ERROR: ppmtokzraster job-id user title copies options [file]\n", stderr);
        return 1;
    }
    int input = STDIN_FILENO;
    if (argc == 7 && (input = open(argv[6], O_RDONLY | O_CLOEXEC)) < 0) {
        std::fputs("ERROR: unable to open raster file.\n", stderr);
        return 1;
    }

    ppd_file_t* ppd = openQueuePpd();
    if (!ppd) {
        if (input != STDIN_FILENO)
            close(input);
        return 1;
    }
    ppdMarkDefaults(ppd);
    cups_option_t* options = nullptr;
    int numOptions = cupsParseOptions(argv[5], 0, &options);
    if (options)
        cupsMarkOptions(ppd, numOptions, options);

    // A job without a usable page size ends before any output, with 255.
    int status = 255;
    kzraster::RowBuffer rows;
    kzjob::PrintSettings settings;
    const kzjob::PpdDecision decision = kzjob::decideFromPpd(ppd, &log, &settings);
    // selectPageSize is silent when the marked size has no size record: say which one.
    if (decision.problem == kzjob::PageSizeProblem::NoSizeRecord)
        std::fprintf(stderr, "ERROR: the PPD has no paper size for page size \"%s\".\n", decision.choice.c_str());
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

    rows.bytes.reset();
    if (options)
        cupsFreeOptions(numOptions, options);
    ppdClose(ppd);
    if (input != STDIN_FILENO)
        close(input);
    return status;
}
