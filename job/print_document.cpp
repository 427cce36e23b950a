// SPDX-License-Identifier: Apache-2.0
#include "print_document.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <sched.h>
#include <sys/wait.h>

#include "blank_pages.h"
#include "document_input.h"
#include "document_size.h"
#include "ghostscript_run.h"
#include "job_folder.h"
#include "log_escape.h"
#include "page_loop.h"
#include "page_report.h"
#include "pdf_copies.h"
#include "render_sandbox.h"
#include "sandbox.h"
#include "unshown_page.h"

namespace kzjob {
namespace {

using kzsettings::logEscape;

kzmain::RenderRequest renderRequest(const PrintSettings& settings, const PrintJob& job, const std::string& input)
{
    kzmain::RenderRequest request{};
    request.resolution = settings.resolution;
    request.pageWidthPoints = settings.paperWidth;
    request.pageLengthPoints = settings.paperLength;
    request.inputPath = input;
    request.renderingThreads = settings.renderingThreads;
    request.effects.monochrome = settings.monochrome;
    request.effects.tonerSaver = settings.tonerSaving;
    // Reverse portrait and reverse landscape are their page turned by 180
    // degrees (Ghostscript's fit turns a landscape page onto the paper).
    const bool reversed
        = settings.orientation == Orientation::ReversePortrait || settings.orientation == Orientation::ReverseLandscape;
    request.effects.turnPage = settings.turnPage != reversed;
    request.effects.monochromeProfile = settings.monochrome ? job.monochromeProfile : "";
    return request;
}

// Fit-to-page is Ghostscript's own: the page is scaled to the paper, kept in
// its proportions and centred. Ghostscript has no fill of its own, so fill
// fits too; auto fits, as a page larger than the paper needs.
// A PostScript document that never asks for a page size is fitted by the size
// its header comments give, asked for just before the document runs.
void addScaling(
    const PrintSettings& settings, const PrintJob& job, const std::string& input, std::vector<std::string>* args)
{
    if (settings.scaling == Scaling::None)
        return;
    args->insert(args->begin() + 1, job.pdf ? "-dPDFFitPage" : "-dPSFitPage");
    if (job.pdf)
        return;
    const DocumentSize size = headerPageSize(input);
    if (!size.known)
        return;
    for (size_t i = args->size() - 1; i > 0; --i) {
        if ((*args)[i - 1] == "-f" && (*args)[i].size() >= input.size()
            && (*args)[i].compare((*args)[i].size() - input.size(), input.size(), input) == 0) {
            args->insert(args->begin() + static_cast<std::ptrdiff_t>(i - 1), {"-c", pageSizeRequest(size)});
            return;
        }
    }
}

// What was chosen, for the log at LogLevel debug, and what the user sees.
void reportRendering(const kzmain::RenderRequest& request, const kzmain::Command& render, const JobContext& context)
{
    const kzmain::RenderEffects& e = request.effects;
    kzLogf(context.log, KZ_LOG_DEBUG, "%s: paper %.2f x %.2f points, %d dpi, %s%s%s", context.program.c_str(),
        static_cast<double>(request.pageWidthPoints), static_cast<double>(request.pageLengthPoints), request.resolution,
        e.monochrome ? "monochrome" : "colour", e.tonerSaver ? ", toner saving" : "",
        e.turnPage ? ", turned by 180 degrees" : "");
    std::string line;
    for (const std::string& arg : render.args)
        line += (line.empty() ? "" : " ") + logEscape(arg);
    // Cut to fit one message; the line is for people reading the log.
    kzLogf(context.log, KZ_LOG_DEBUG, "%s: Ghostscript command line: %.900s", context.program.c_str(), line.c_str());
    kzLogf(context.log, KZ_LOG_INFO, "Rendering the document at %d dpi", request.resolution);
}

bool succeeded(int status)
{
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Which pages carry marks: the bbox pass over the document (a file, read a
// second time), as the rendering runs (its folder, its sandbox), its report
// on standard error. Unknown when it fails, is cancelled or says too much.
kzmain::MarkedPages findMarkedPages(const PrintJob& job, const kzmain::RenderRequest& request,
    const std::string& folder, const kzproc::Sandbox& sandbox, const JobContext& context)
{
    if (request.inputPath.empty())
        return kzmain::MarkedPages{};
    kzmain::Command pass = kzmain::renderCommand(job.ghostscript, request, folder, sandbox);
    pass.args = kzmain::bboxArguments(job.ghostscript, request);
    RunOutput output;
    output.pages = false;
    output.relay = false;
    output.keepBytes = kzmain::kMostReportBytes;
    // Quiet: a pass that cannot start or fails leaves every page printed.
    JobContext quiet;
    quiet.cancelled = context.cancelled;
    quiet.program = context.program;
    GhostscriptRun run(quiet, output);
    if (!run.start(pass))
        return kzmain::MarkedPages{};
    const GhostscriptEnd end = run.finish();
    if (end.cancelled || end.saidMore || !succeeded(end.status))
        return kzmain::MarkedPages{};
    return kzmain::markedPagesFromReport(end.said);
}

// Narrows the rendering to the pages with marks; false when there is none,
// after saying so where the user sees it.
bool leaveOutBlankPages(kzmain::RenderRequest* request, const PrintJob& job, const std::string& folder,
    const kzproc::Sandbox& sandbox, const JobContext& context)
{
    kzmain::MarkedPages marked = findMarkedPages(job, *request, folder, sandbox, context);
    if (!marked.known) {
        kzLogf(
            context.log, KZ_LOG_DEBUG, "%s: blank pages not found out; every page is printed", context.program.c_str());
        return true;
    }
    kzLogf(context.log, KZ_LOG_DEBUG, "%s: %d pages, with marks: %.800s", context.program.c_str(), marked.pages,
        marked.pageList.empty() ? "none" : marked.pageList.c_str());
    if (marked.pages > 0 && marked.pageList.empty()) {
        kzLogf(context.log, KZ_LOG_WARNING, "Every page of the document is blank; nothing was sent to the printer.");
        return false;
    }
    request->effects.pageList = marked.pageList;
    return true;
}

// The page loop's messages, but none once the job is cancelled: the pages
// then end early only because Ghostscript was stopped.
struct LoopLog {
    const JobContext* context;
    KzLog sink;
};

void loopMessage(void* data, KzLogLevel level, const char* message)
{
    auto* loop = static_cast<LoopLog*>(data);
    if (level == KZ_LOG_ERROR && isCancelled(*loop->context))
        return;
    if (loop->context->log && loop->context->log->func)
        loop->context->log->func(loop->context->log->context, level, message);
}

}  // namespace

int renderingThreadsForThisJob()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    const int processors = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    return kzmain::renderingThreadsFor(processors);
}

PrintOutcome printDocument(
    const PrintJob& job, kzraster::ByteSink* output, const PrintSettings& settings, const JobContext& context)
{
    PrintOutcome outcome;
    // Before either Ghostscript pass, which both get it as their TMPDIR.
    JobFolder folder;
    const std::string parent = temporaryFolder();
    if (!folder.create(parent, job.folderPrefix)) {
        kzLogf(context.log, KZ_LOG_ERROR, "cannot create a temporary folder in %s: %s", logEscape(parent).c_str(),
            std::strerror(errno));
        outcome.failedToStart = true;
        return outcome;
    }
    std::string input = job.documentPath;
    if (input.empty() && !copyDocument(job.documentFd, folder.path(), context, &input)) {
        outcome.cancelled = isCancelled(context);
        outcome.failedToStart = !outcome.cancelled;
        return outcome;
    }
    kzmain::RenderRequest request = renderRequest(settings, job, input);
    // Once the document's path is known: the sandbox lets Ghostscript read it.
    std::vector<std::string> notes;
    kzproc::Sandbox sandbox(kzmain::renderPolicy(job.ghostscript, request, folder.path(), &notes));
    notes.insert(notes.end(), sandbox.missingLayers().begin(), sandbox.missingLayers().end());
    for (const std::string& note : notes)
        kzLogf(context.log, KZ_LOG_DEBUG, "%s: sandbox: %s", context.program.c_str(), logEscape(note).c_str());
    if (settings.skipBlankPages && !leaveOutBlankPages(&request, job, folder.path(), sandbox, context)) {
        outcome.allBlank = true;
        outcome.cancelled = isCancelled(context);
        return outcome;
    }
    // A page pstops wrapped and never showed is shown only when something is drawn on it.
    if (request.effects.pageList.empty() && kzmain::endsWithoutPages(input)) {
        kzmain::MarkedPages marked = findMarkedPages(job, request, folder.path(), sandbox, context);
        request.showDrawnPage = !marked.known || !marked.pageList.empty();
    }
    // The stream has no copy count: collated copies are renderings of their
    // own, the others Ghostscript's repeated pages. After the blank-page
    // pass, which counts each page once.
    int renderings = 1;
    if (settings.copiesFromCupsFilters) {
        kzmain::JobCopies asked;
        asked.copies = std::to_string(settings.copies);
        asked.collated = settings.collated;
        request.copies = kzmain::copiesLeftToThePrinter(input, asked);
    } else if (settings.collated) {
        renderings = settings.copies;
    } else {
        request.copies = settings.copies;
    }
    kzmain::Command render = kzmain::renderCommand(job.ghostscript, request, folder.path(), sandbox);
    addScaling(settings, job, input, &render.args);
    if (!job.sandboxed)
        render.sandbox = nullptr;
    reportRendering(request, render, context);

    LoopLog loop{&context, {}};
    loop.sink = {loopMessage, &loop};
    const ppd_size_t size = sizeRecord(settings);
    kzraster::reportJobSetup(size, settings.resolution, &loop.sink);
    kzraster::RowBuffer rows;
    rows.runBytes = job.runBytes;
    for (int copy = 0; copy < renderings && !isCancelled(context); ++copy) {
        GhostscriptRun run(context);
        if (!run.start(render)) {
            outcome.failedToStart = true;
            return outcome;
        }
        kzraster::enlargePipe(run.pages());
        int32_t pages = 0;
        outcome.loopStatus
            = kzraster::convertPages(run.pages(), output, settings.box, settings.resolution, &rows, &loop.sink, &pages);
        outcome.pages += pages;
        if (outcome.loopStatus != 0)
            run.stop();
        GhostscriptEnd end = run.finish();
        outcome.renderStatus = end.status;
        outcome.renderSaid = std::move(end.said);
        outcome.cancelled = end.cancelled;
        if (outcome.cancelled || outcome.loopStatus != 0 || !succeeded(end.status))
            return outcome;
    }
    outcome.cancelled = isCancelled(context);
    if (!outcome.cancelled && outcome.pages == 0)
        kzraster::reportNoPages(&loop.sink);
    return outcome;
}

}  // namespace kzjob
