// SPDX-License-Identifier: Apache-2.0
// kzmainfilter: the main filter of a KZ queue. Renders the job's PostScript
// (from kzprefilter) or PDF (from pdftopdf) with Ghostscript at the job's
// page size and resolution and pipes the pages into ppmtokzraster, so that
// the printer receives its raster stream.
//
//   kzmainfilter job-id user title copies options [file]

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include "blank_pages.h"
#include "cancel.h"
#include "document_copy.h"
#include "ghostscript_args.h"
#include "job_choices.h"
#include "job_folder.h"
#include "kzsettings.h"
#include "outcome.h"
#include "pdf_copies.h"
#include "pipeline.h"
#include "printable.h"
#include "render_sandbox.h"
#include "sandbox.h"
#include "trusted_file.h"
#include "unshown_page.h"

#ifndef KZ_GHOSTSCRIPT
#define KZ_GHOSTSCRIPT "/usr/bin/gs"
#endif
#ifndef KZ_PROFILE_DIR
#define KZ_PROFILE_DIR "/usr/share/kzfilters"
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

using kzproc::printable;

// A file we run or hand to Ghostscript passes the rule the prefilter applies
// to the main filter. Returns its checked descriptor, or -1: after an
// "ERROR: " line when it is refused, with errno when there is no such file.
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

// selectPageSize names a missing page size and a refused custom size itself,
// but not a marked size without a size record.
bool pageSizeNamed(ppd_file_t* ppd)
{
    ppd_choice_t* choice = ppdFindMarkedChoice(ppd, "PageSize");
    if (!choice)
        choice = ppdFindMarkedChoice(ppd, "PageRegion");
    return !choice || ppdPageSize(ppd, choice->choice);
}

// Page size, resolution and effects of the job, from the PPD with the job's
// options marked on it: 0, or the exit status after an "ERROR: " line (255
// when the job has no page size, as in the raster filter).
int readJobSettings(
    const char* optionsString, kzmain::RenderRequest* request, kzmain::JobChoices* choices, const KzLog* log)
{
    ppd_file_t* ppd = nullptr;
    int numOptions = 0;
    cups_option_t* options = nullptr;
    if (openJobPpdLogged(&ppd, &numOptions, &options, optionsString, log) != 0)
        return 1;
    JobSettings settings;
    int32_t filled = fillJobSettingsLogged(ppd, &settings, log);
    *choices = kzmain::readJobChoices(ppd);
    bool named = filled != 0 && settings.pageSize == -1 && pageSizeNamed(ppd);
    closeJobPpd(ppd, numOptions, options);

    if (named)
        return 255;
    if (filled != 0 || !(settings.paperWidth > 0) || !(settings.paperLength > 0)) {
        std::fprintf(stderr, "ERROR: the job's page size has no paper size in the PPD\n");
        return settings.pageSize == -1 ? 255 : 1;
    }
    request->resolution = choices->resolution;
    request->pageWidthPoints = settings.paperWidth;
    request->pageLengthPoints = settings.paperLength;
    request->effects = choices->effects;
    return 0;
}

// What was chosen, for the log at LogLevel debug, and what the user sees.
void reportRendering(const kzmain::RenderRequest& request, const kzmain::Command& render)
{
    const kzmain::RenderEffects& e = request.effects;
    std::fprintf(stderr, "DEBUG: kzmainfilter: paper %.2f x %.2f points, %d dpi, %s%s%s\n",
        static_cast<double>(request.pageWidthPoints), static_cast<double>(request.pageLengthPoints), request.resolution,
        e.monochrome ? "monochrome" : "colour", e.tonerSaver ? ", toner saving" : "",
        e.turnPage ? ", turned by 180 degrees" : "");
    std::string line;
    for (const std::string& arg : render.args)
        line += (line.empty() ? "" : " ") + printable(arg);
    std::fprintf(stderr, "DEBUG: kzmainfilter: Ghostscript command line: %s\n", line.c_str());
    std::fprintf(stderr, "INFO: Rendering the document at %d dpi\n", request.resolution);
}

// Narrows the rendering to the pages with marks; false when there is none,
// after saying so where the user sees it.
bool leaveOutBlankPages(kzmain::RenderRequest* request, const std::string& folder, const kzproc::Sandbox& sandbox)
{
    kzmain::MarkedPages marked = kzmain::findMarkedPages(KZ_GHOSTSCRIPT, *request, folder, sandbox);
    if (!marked.known) {
        std::fputs("DEBUG: kzmainfilter: blank pages not found out; every page is printed\n", stderr);
        return true;
    }
    std::fprintf(stderr, "DEBUG: kzmainfilter: %d pages, with marks: %s\n", marked.pages,
        marked.pageList.empty() ? "none" : marked.pageList.c_str());
    if (marked.pages > 0 && marked.pageList.empty()) {
        std::fputs("WARNING: Every page of the document is blank; nothing was sent to the printer.\n", stderr);
        return false;
    }
    request->effects.pageList = marked.pageList;
    return true;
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
            std::fprintf(
                stderr, "ERROR: unable to open print file %s: %s\n", printable(argv[6]).c_str(), std::strerror(errno));
            return 1;
        }
        request.inputPath = argv[6];
    }
    // The settings library reports through this: one line each on standard error.
    const KzLog log{kzLogToStream, nullptr};
    kzmain::JobChoices choices;
    if (int status = readJobSettings(argv[5], &request, &choices, &log))
        return status;
    request.renderingThreads = kzmain::renderingThreadsFor(processorsAvailable());

    kzmain::Command raster{besideThisProgram("ppmtokzraster"),
        {argv[0], argv[1], argv[2], argv[3], argv[4], kzmain::rasterOptions(argv[5], choices)}};
    if (raster.program.empty()) {
        std::fprintf(stderr, "ERROR: cannot find the folder of kzmainfilter: %s\n", std::strerror(errno));
        return 1;
    }
    // A missing raster filter is left for its start to report.
    raster.programFd = trustedFile(raster.program);
    if (raster.programFd < 0 && errno == 0)
        return 1;
    if (request.effects.monochrome && findMonochromeProfile(&request.effects.monochromeProfile) != 0) {
        if (raster.programFd >= 0)
            close(raster.programFd);
        return 1;
    }
    // Before either Ghostscript pass, which both get it as their TMPDIR.
    std::string folder;
    if (kzmain::createJobFolder(&folder) != 0)
        return 1;
    if (request.inputPath.empty() && kzmain::copyStandardInput(folder, &request.inputPath) != 0) {
        kzmain::removeJobFolder(folder);
        return 1;
    }
    // Once the document's path is known: the sandbox lets Ghostscript read it.
    std::vector<std::string> notes;
    kzproc::Sandbox sandbox(kzmain::renderPolicy(KZ_GHOSTSCRIPT, request, folder, &notes));
    notes.insert(notes.end(), sandbox.missingLayers().begin(), sandbox.missingLayers().end());
    for (const std::string& note : notes)
        std::fprintf(stderr, "DEBUG: kzmainfilter: sandbox: %s\n", printable(note).c_str());
    if (choices.skipBlankPages && !leaveOutBlankPages(&request, folder, sandbox)) {
        kzmain::removeJobFolder(folder);
        return 0;
    }
    // A page pstops wrapped and never showed is shown only when something is drawn on it.
    if (request.effects.pageList.empty() && kzmain::endsWithoutPages(request.inputPath)) {
        kzmain::MarkedPages marked = kzmain::findMarkedPages(KZ_GHOSTSCRIPT, request, folder, sandbox);
        request.showDrawnPage = !marked.known || !marked.pageList.empty();
    }
    // After the blank-page pass, which counts each page once.
    request.copies = kzmain::copiesLeftToThePrinter(request.inputPath, {argv[4], kzmain::collatedCopies(argv[5])});
    kzmain::Command render = kzmain::renderCommand(KZ_GHOSTSCRIPT, request, folder, sandbox);
#ifdef KZ_RENDER_UNSANDBOXED
    // Only in the build the benchmark compares with: never installed.
    render.sandbox = nullptr;
#endif
    reportRendering(request, render);

    kzmain::PipelineEnd end;
    int started = kzmain::runPipeline(render, raster, &end);
    if (raster.programFd >= 0)
        close(raster.programFd);
    kzmain::removeJobFolder(folder);
    if (started != 0)
        return 1;

    kzmain::JobOutcome outcome = kzmain::judgePipeline(end);
    if (!outcome.message.empty())
        std::fprintf(stderr, "%s\n", outcome.message.c_str());
    return outcome.status;
}
