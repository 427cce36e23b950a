// SPDX-License-Identifier: Apache-2.0
// kzprefilter: spools a PostScript job, rebuilds the job options from the
// feature comments of documents made by the listed office suites, and hands
// the spooled job to the printer's main filter named in the PPD.
//
// Usage: kzprefilter job-id user title copies options [file]

#include "cancel.h"
#include "document_scan.h"
#include "feature_list.h"
#include "line_reader.h"
#include "main_filter.h"
#include "main_filter_program.h"
#include "spool_file.h"
#include "spool_input.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

char mainFilter[1024];
char lineBuffer[kLineBufferSize];  // a line while spooling, then the rebuilt options

// A pipe that holds a whole block lets one read fill the line reader's buffer.
void growInputPipe(int fd)
{
    int size = fcntl(fd, F_GETPIPE_SZ);
    if (size > 0 && size < kLineReaderBlockSize)
        fcntl(fd, F_SETPIPE_SZ, kLineReaderBlockSize);
}

// Spools the input and runs the main filter on the spool file. Returns the
// exit status: 0 or 1, or -1 when the main filter cannot be started at all.
int filterJob(int inputFd, char* argv[], const MainFilter& program, SpoolFile* spool, FeatureList* features)
{
    DocumentScan scan{};
    growInputPipe(inputFd);
    int spooled = spoolInput(inputFd, spool->stream, &scan, lineBuffer);
    *features = finishScan(&scan);
    if (spooled != 0 || closeSpoolFile(spool) != 0 || kzproc::jobCancelled())
        return 1;

    const char* options = argv[5];
    if (countFeatures(*features) > 0) {
        renderOptions(*features, lineBuffer, sizeof lineBuffer);
        options = lineBuffer;
    }

    return runMainFilter(program, argv, options, spool->path);
}

}  // namespace

int main(int argc, char* argv[])
{
    setbuf(stderr, nullptr);
    // A vanished reader must show up as a failed write, not end the job silently.
    signal(SIGPIPE, SIG_IGN);
    kzproc::installCancelHandler();

    if (argc != 6 && argc != 7) {
        fputs("ERROR: kzprefilter job-id user title copies options [file]\n", stderr);
        return 1;
    }

    int inputFd = 0;
    if (argc == 7 && (inputFd = open(argv[6], O_RDONLY)) < 0) {
        fputs("ERROR: can't open file.\n", stderr);
        return 1;
    }

    const char* ppdPath = getenv("PPD");
    FILE* ppd = ppdPath ? fopen(ppdPath, "r") : nullptr;
    if (!ppd) {
        fputs("ERROR: can't open ppd file.\n", stderr);
        if (inputFd != 0)
            close(inputFd);
        return 1;
    }
    // The prefilter's libraries report through this: one line each on standard error.
    const KzLog log{kzLogToStream, nullptr};
    int found = findMainFilter(ppd, mainFilter, sizeof mainFilter, &log);
    fclose(ppd);
    MainFilter program;
    if (found != 0 || checkMainFilter(mainFilter, &program) != 0) {
        if (inputFd != 0)
            close(inputFd);
        return 1;
    }

    SpoolFile spool;
    int status = 1;
    FeatureList features = nullptr;
    if (createSpoolFile(&spool) == 0)
        status = filterJob(inputFd, argv, program, &spool, &features);

    releaseFeatures(features);
    if (inputFd != 0)
        close(inputFd);
    removeSpoolFile(&spool);
    return status < 0 ? 255 : status;
}
