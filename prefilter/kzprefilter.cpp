// SPDX-License-Identifier: Apache-2.0
// kzprefilter: spools a PostScript job, rebuilds the job options from the
// feature comments of documents made by the listed office suites, and hands
// the spooled job to the printer's main filter named in the PPD.
//
// Usage: kzprefilter job-id user title copies options [file]

#include "cancel.h"
#include "document_scan.h"
#include "feature_list.h"
#include "kzsettings.h"
#include "line_reader.h"
#include "main_filter.h"
#include "main_filter_program.h"
#include "spool_file.h"
#include "spool_input.h"
#include "unique_fd.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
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

struct FileClose {
    void operator()(FILE* file) const { std::fclose(file); }
};

struct SpoolRemove {
    void operator()(SpoolFile* spool) const { removeSpoolFile(spool); }
};

struct FeaturesRelease {
    void operator()(FeatureList* features) const { releaseFeatures(*features); }
};

// Spools the input and runs the main filter on the spool file. Returns the
// exit status: 0 or 1, or -1 when the main filter cannot be started at all.
int filterJob(int inputFd, char* argv[], const MainFilter& program, SpoolFile* spool, FeatureList* features,
    const kzproc::CancelTest& cancelled, const KzLog* log)
{
    DocumentScan scan{};
    growInputPipe(inputFd);
    int spooled = spoolInput(inputFd, spool->stream, &scan, lineBuffer, cancelled, log);
    *features = finishScan(&scan);
    if (spooled != 0 || closeSpoolFile(spool, log) != 0 || cancelled())
        return 1;

    const char* options = argv[5];
    if (countFeatures(*features) > 0) {
        renderOptions(*features, lineBuffer, sizeof lineBuffer);
        options = lineBuffer;
    }

    return runMainFilter(program, argv, options, spool->path, cancelled, log);
}

}  // namespace

int main(int argc, char* argv[])
{
    setbuf(stderr, nullptr);
    // A vanished reader must show up as a failed write, not end the job silently.
    signal(SIGPIPE, SIG_IGN);
    const kzproc::CancelTest cancelled = kzproc::installCancelHandler();
    // Every line of ours goes through this: one line each on standard error.
    const KzLog log{kzLogToStream, nullptr};

    if (argc != 6 && argc != 7) {
        kzLogf(&log, KZ_LOG_ERROR, "kzprefilter job-id user title copies options [file]");
        return 1;
    }

    kzproc::UniqueFd inputFile;
    if (argc == 7) {
        inputFile.reset(open(argv[6], O_RDONLY | O_CLOEXEC));
        if (!inputFile) {
            kzLogf(&log, KZ_LOG_ERROR, "can't open file.");
            return 1;
        }
    }

    const char* ppdPath = getenv("PPD");
    std::unique_ptr<FILE, FileClose> ppd(ppdPath ? fopen(ppdPath, "r") : nullptr);
    if (!ppd) {
        kzLogf(&log, KZ_LOG_ERROR, "can't open ppd file.");
        return 1;
    }
    int found = findMainFilter(ppd.get(), mainFilter, sizeof mainFilter, &log);
    ppd.reset();
    MainFilter program;
    if (found != 0 || checkMainFilter(mainFilter, &program, &log) != 0)
        return 1;

    SpoolFile spool;
    if (createSpoolFile(&spool, &log) != 0)
        return 1;
    const std::unique_ptr<SpoolFile, SpoolRemove> spoolOwner(&spool);
    FeatureList features = nullptr;
    const std::unique_ptr<FeatureList, FeaturesRelease> featuresOwner(&features);
    const int inputFd = inputFile ? inputFile.get() : STDIN_FILENO;
    int status = filterJob(inputFd, argv, program, &spool, &features, cancelled, &log);
    return status < 0 ? 255 : status;
}
