// SPDX-License-Identifier: Apache-2.0
#include "document_filter.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "device_guard.h"
#include "ghostscript_args.h"
#include "kz_driver.h"
#include "media_catalog.h"
#include "page_writer.h"
#include "pappl_interposers.h"
#include "ppm_header.h"
#include "raster_job.h"
#include "render_process.h"

#ifndef KZ_GHOSTSCRIPT
#define KZ_GHOSTSCRIPT "/usr/bin/gs"
#endif

namespace kzapp {
namespace {

struct Render {
    pappl_job_t* job;
    std::string inputPath;  // taken once: PAPPL may clear it while the job waits for the device
    int seconds;            // how long one rendering may take
    bool fitToPage;         // print-scaling other than "none"
    bool pdf;
    PageWriter writer;
    PageFrame frame;
    int resolution;
    std::vector<unsigned char> row;  // one input row, kept from page to page
    int pagesPrinted = 0;
    std::string failure;  // empty while all is well
};

// The main filter gets pages that CUPS's pdftopdf has already fitted to the
// paper; here Ghostscript fits them itself, unless the job asks for no scaling.
std::vector<std::string> renderArguments(const Render& render)
{
    kzmain::RenderRequest request{};
    request.resolution = render.resolution;
    request.pageWidthPoints = render.frame.widthPoints;
    request.pageLengthPoints = render.frame.lengthPoints;
    request.inputPath = render.inputPath.c_str();
    request.renderingThreads = kzmain::renderingThreadsFor(static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)));
    std::vector<std::string> args = kzmain::ghostscriptArguments(KZ_GHOSTSCRIPT, request);
    if (render.fitToPage) {
        auto input = std::find(args.begin(), args.end(), "--");
        args.insert(input, render.pdf ? "-dPDFFitPage" : "-dPSFitPage");
    }
    return args;
}

// Why a rendering stopped, for the job's message; false at a cancel.
bool noteStop(Render* render, RenderWait reason)
{
    if (reason == RenderWait::TimedOut)
        render->failure = "The document took longer than " + std::to_string(render->seconds)
            + " seconds to render; it was stopped.";
    return false;
}

// One page from Ghostscript into the stream; false at a failure or a cancel.
bool printPage(Render* render, RenderProcess* process, const kzraster::PpmPageHeader& ppm, int pageNumber)
{
    if (ppm.maxval != 255) {
        render->failure = "Ghostscript sent a page with maxval " + std::to_string(ppm.maxval) + ".";
        return false;
    }
    std::string why;
    if (ppm.width < 0 || ppm.height < 0
        || !beginPage(&render->writer, static_cast<uint32_t>(ppm.width), static_cast<uint32_t>(ppm.height),
            render->resolution, render->frame.box, &why)) {
        render->failure = "Page " + std::to_string(pageNumber) + ": " + (why.empty() ? "bad page size" : why) + ".";
        return false;
    }
    papplJobSetMessage(render->job, "Printing page %d.", pageNumber);
    const kzraster::PageGeometry& in = render->writer.layout.input;
    if (render->row.size() < static_cast<size_t>(in.bytesPerLine))
        render->row.resize(static_cast<size_t>(in.bytesPerLine));
    for (uint32_t y = 0; y < in.height; ++y) {
        bool ended = false;
        const RenderWait reason = readPages(process, render->row.data(), static_cast<size_t>(in.bytesPerLine), &ended);
        if (reason != RenderWait::Ready)
            return noteStop(render, reason);
        if (ended) {
            render->failure = "Ghostscript's output ends inside page " + std::to_string(pageNumber) + ".";
            return false;
        }
        writeRow(&render->writer, render->row.data());
    }
    if (!endPage(&render->writer, &why)) {
        render->failure = "Page " + std::to_string(pageNumber) + ": " + why + ".";
        return false;
    }
    ++render->pagesPrinted;
    papplJobSetImpressionsCompleted(render->job, 1);
    return true;
}

// Renders the document once and prints every page Ghostscript sends.
bool printCopy(Render* render, const std::string& scratch)
{
    RenderProcess process;
    bool started
        = startRender(renderArguments(*render), scratch, render->job, render->seconds, &process, &render->failure);
    for (const std::string& note : process.notes)
        papplLogJob(render->job, PAPPL_LOGLEVEL_DEBUG, "Ghostscript's sandbox: %s", note.c_str());
    if (!started)
        return false;
    char token[kzraster::kTokenBufferSize];
    bool ok = true;
    for (int page = 1; ok; ++page) {
        kzraster::PpmPageHeader ppm;
        const RenderWait reason = waitForPages(&process);
        if (reason != RenderWait::Ready) {
            ok = noteStop(render, reason);
            break;
        }
        kzraster::PageHeaderStatus status = kzraster::readPageHeader(process.pages, token, &ppm);
        if (status == kzraster::PageHeaderStatus::NoFurtherPage)
            break;
        if (status != kzraster::PageHeaderStatus::Read) {
            render->failure = "Ghostscript's output ends inside the header of page " + std::to_string(page) + ".";
            ok = false;
            break;
        }
        ok = printPage(render, &process, ppm, page);
    }
    const int status = finishRender(&process, !ok);
    if (!ok)
        return false;
    if (papplJobIsCanceled(render->job))
        return false;
    if (std::chrono::steady_clock::now() >= process.deadline)
        return noteStop(render, RenderWait::TimedOut);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string said = firstRenderMessage(process);
        render->failure = "Ghostscript could not render the document" + (said.empty() ? std::string(".") : ": " + said);
        return false;
    }
    return true;
}

}  // namespace

bool printDocument(pappl_job_t* job, pappl_device_t* device, void* data)
{
    if (!claimJob(job)) {
        papplLogJob(job, PAPPL_LOGLEVEL_WARN, "Job started a second time; it prints once.");
        waitUntilPrinted(job);
        return true;
    }
    // Held from here: another job of this printer may return first, and PAPPL
    // would close the device it also handed to this one.
    holdDevice(device);
    const auto* context = static_cast<const DriverContext*>(data);
    const MediaCatalog* catalog = &context->catalog;
    // The file name is read now, before the wait for the device: PAPPL 1.3.1
    // may have cleared it by the time the device is free.
    const char* filename = papplJobGetFilename(job);
    pappl_pr_options_t* options = papplJobCreatePrintOptions(job, 0, true);
    Render render{job, filename ? filename : "", context->renderSeconds, options->print_scaling != PAPPL_SCALING_NONE,
        std::strcmp(papplJobGetFormat(job), "application/pdf") == 0, {}, {}, options->printer_resolution[0], {}, 0, {}};
    render.writer.device = device;
    render.writer.monochrome = printsGray(options->print_color_mode);
    const pappl_media_col_t media = options->media;
    const int copies = options->copies > 0 ? options->copies : 1;
    bool known = findPageFrame(*catalog, media.size_name, static_cast<float>(media.size_width) * 72.0f / 2540.0f,
        static_cast<float>(media.size_length) * 72.0f / 2540.0f, &render.frame);
    papplJobDeletePrintOptions(options);

    // PAPPL 1.3.1 can start a job made by Create-Job before its document has come.
    if (render.inputPath.empty())
        render.failure = "The job has no document to print.";
    else if (!known)
        render.failure = std::string("The printer does not take the paper size ") + media.size_name + ".";
    else if (render.resolution != 300 && render.resolution != 600)
        render.failure = "The printer prints at 300 or 600 dpi, not " + std::to_string(render.resolution) + ".";

    std::string scratch;
    lockDevice(papplJobGetPrinter(job));
    if (render.failure.empty() && makeScratchFolder(&scratch, &render.failure)) {
        // The stream has no copy count, so each copy is a rendering of its own.
        for (int copy = 0; copy < copies && !papplJobIsCanceled(job); ++copy) {
            if (!printCopy(&render, scratch))
                break;
        }
    }
    unlockDevice(papplJobGetPrinter(job));
    jobPrinted(job);
    releaseDevice(device);
    removeScratchFolder(scratch);

    if (papplJobIsCanceled(job))
        return true;
    if (!render.failure.empty()) {
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", render.failure.c_str());
        papplJobSetMessage(job, "%s", render.failure.c_str());
        return false;
    }
    papplJobSetImpressions(job, render.pagesPrinted);
    if (render.pagesPrinted == 0)
        papplJobSetMessage(job, "The document has no pages.");
    return true;
}

}  // namespace kzapp
