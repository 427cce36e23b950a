// kzmainfilter: the main filter of a KZ queue. Renders the job's PostScript
// with Ghostscript at the job's page size and resolution and pipes the pages
// into ppmtokzraster, so that the printer receives its raster stream.
//
//   kzmainfilter job-id user title copies options [file]

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include "cancel.h"
#include "ghostscript_args.h"
#include "job_folder.h"
#include "kzsettings.h"
#include "outcome.h"
#include "pipeline.h"

#ifndef KZ_GHOSTSCRIPT
#define KZ_GHOSTSCRIPT "/usr/bin/gs"
#endif

namespace {

// The raster filter is installed beside the main filter, wherever the queue's
// filter folder is.
std::string besideThisProgram(const char* name)
{
    char self[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return "";
    std::string path(self, static_cast<size_t>(length));
    return path.substr(0, path.rfind('/') + 1) + name;
}

bool readable(const char* path)
{
    int fd = open(path, O_RDONLY);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

// selectPageSize names a missing page size and a refused custom size itself,
// but not a marked size without a size record.
bool pageSizeNamed(ppd_file_t* ppd)
{
    ppd_choice_t* choice = ppdFindMarkedChoice(ppd, "PageSize");
    if (!choice)
        choice = ppdFindMarkedChoice(ppd, "PageRegion");
    return !choice || ppdPageSize(ppd, choice->choice);
}

// Page size and resolution of the job, from the PPD with the job's options
// marked on it: 0, or the exit status after an "ERROR: " line (255 when the
// job has no page size, as in the raster filter).
int readJobSettings(const char* optionsString, kzmain::RenderRequest* request, const KzLog* log)
{
    ppd_file_t* ppd = nullptr;
    int numOptions = 0;
    cups_option_t* options = nullptr;
    if (openJobPpdLogged(&ppd, &numOptions, &options, optionsString, log) != 0)
        return 1;
    JobSettings settings;
    int32_t filled = fillJobSettingsLogged(ppd, &settings, log);
    int32_t resolution = getOutputResolution(ppd);
    bool named = filled != 0 && settings.pageSize == -1 && pageSizeNamed(ppd);
    closeJobPpd(ppd, numOptions, options);

    if (named)
        return 255;
    if (filled != 0 || !(settings.paperWidth > 0) || !(settings.paperLength > 0)) {
        std::fprintf(stderr, "ERROR: the job's page size has no paper size in the PPD\n");
        return settings.pageSize == -1 ? 255 : 1;
    }
    // Like the raster filter: 300 dpi only when the job asks for it.
    request->resolution = resolution == 300 ? 300 : 600;
    request->pageWidthPoints = settings.paperWidth;
    request->pageLengthPoints = settings.paperLength;
    return 0;
}

// Processors this job may run on: the scheduler's CPU affinity counts, not
// the machine's total.
int processorsAvailable()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return CPU_COUNT(&set);
}

}  // namespace

int main(int argc, char* argv[])
{
    setbuf(stderr, nullptr);
    // From the start, so that a cancel at any point still removes the job's folder.
    kzproc::installCancelHandler();
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr, "ERROR: kzmainfilter job-id user title copies options [file]\n");
        return 1;
    }

    kzmain::RenderRequest request{};
    if (argc == 7) {
        if (!readable(argv[6])) {
            std::fprintf(stderr, "ERROR: unable to open print file %s: %s\n", argv[6], std::strerror(errno));
            return 1;
        }
        request.inputPath = argv[6];
    }
    // The settings library reports through this: one line each on standard error.
    const KzLog log{kzLogToStream, nullptr};
    if (int status = readJobSettings(argv[5], &request, &log))
        return status;
    request.renderingThreads = kzmain::renderingThreadsFor(processorsAvailable());

    kzmain::Command render{KZ_GHOSTSCRIPT, kzmain::ghostscriptArguments(KZ_GHOSTSCRIPT, request)};
    kzmain::Command raster{besideThisProgram("ppmtokzraster"), {argv[0], argv[1], argv[2], argv[3], argv[4], argv[5]}};
    if (raster.program.empty()) {
        std::fprintf(stderr, "ERROR: cannot find the folder of kzmainfilter: %s\n", std::strerror(errno));
        return 1;
    }

    std::string folder;
    if (kzmain::createJobFolder(&folder) != 0)
        return 1;
    render.setEnv = {"TMPDIR=" + folder, "TEMP=" + folder};
    kzmain::PipelineEnd end;
    int started = kzmain::runPipeline(render, raster, &end);
    kzmain::removeJobFolder(folder);
    if (started != 0)
        return 1;

    kzmain::JobOutcome outcome = kzmain::judgePipeline(end);
    if (!outcome.message.empty())
        std::fprintf(stderr, "%s\n", outcome.message.c_str());
    return outcome.status;
}
