// SPDX-License-Identifier: Apache-2.0
#include "print_document.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include "blank_pages.h"
#include "cancel.h"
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
#include "trusted_file.h"
#include "unique_fd.h"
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

// kzrender's exit status when the pages Ghostscript made could not become
// the stream (a page it cannot take, a write that failed), after its reason.
constexpr int kStreamFailed = 3;

bool streamFailed(int status)
{
    return WIFEXITED(status) && WEXITSTATUS(status) == kStreamFailed;
}

// The renderer's sandbox: Ghostscript's rules, with kzrender as the program.
kzproc::SandboxPolicy rendererPolicy(
    const std::string& renderer, const kzmain::RenderRequest& request, const std::string& folder)
{
    std::vector<std::string> notes;  // the same as Ghostscript's, already told
    kzproc::SandboxPolicy policy = kzmain::renderPolicy(renderer, request, folder, &notes);
#ifdef KZ_SANITIZED
    // Only in the test build with sanitizers: they reserve terabytes of
    // shadow memory, which no address-space limit allows, and read their
    // options from /proc/self/environ.
    policy.limits.addressSpaceBytes = RLIM_INFINITY;
    policy.readOnly.push_back("/proc");
#endif
    return policy;
}

// kzrender around the Ghostscript command: the imageable box in full
// precision, so that its cut is the page loop's to the pixel.
kzmain::Command rendererCommand(const std::string& renderer, const PrintSettings& settings, kzmain::Command gs)
{
    char box[160];
    std::snprintf(box, sizeof box, "--imageable-box=%.17g,%.17g,%.17g,%.17g", settings.box.left, settings.box.bottom,
        settings.box.right, settings.box.top);
    std::vector<std::string> args = {renderer, box, "--resolution=" + std::to_string(settings.resolution), "--"};
    args.insert(args.end(), std::make_move_iterator(gs.args.begin()), std::make_move_iterator(gs.args.end()));
    gs.program = renderer;
    gs.args = std::move(args);
#ifdef KZ_SANITIZED
    // The leak check at the end traces the threads, which the sandbox's
    // system call filter forbids.
    gs.setEnv.push_back("ASAN_OPTIONS=detect_leaks=0");
#endif
    return gs;
}

// The renderer runs with the job's document and the printer's stream: it
// must be ours by the rule the prefilter applies to the main filter.
bool checkRenderer(const std::string& renderer, const JobContext& context)
{
    const kzproc::TrustedFile file = kzproc::openTrustedFile(renderer.c_str());
    const kzproc::UniqueFd checked(file.fd);
    if (checked)
        return true;
    if (!file.refusal.empty())
        kzLogf(context.log, KZ_LOG_ERROR, "refusing to run %s: %s", logEscape(renderer).c_str(),
            logEscape(file.refusal).c_str());
    else
        kzLogf(context.log, KZ_LOG_ERROR, "cannot run %s: %s", logEscape(renderer).c_str(), std::strerror(file.error));
    return false;
}

// The stream from the renderer's pipe into a sink without a descriptor, in
// reads of up to size bytes. 0 at its end or at a cancel; 1 after an error message.
int passOn(int from, kzraster::ByteSink* output, char* buffer, size_t size, const JobContext& context, const KzLog* log)
{
    for (;;) {
        const ssize_t n = kzproc::readUnlessCancelled(from, buffer, size, context.cancelled);
        if (n == 0 || (n < 0 && isCancelled(context)))
            return 0;
        if (n < 0) {
            kzLogf(log, KZ_LOG_ERROR, "unable to read the rendered pages: %s", std::strerror(errno));
            return 1;
        }
        if (!kzraster::writeAll(output, buffer, static_cast<size_t>(n))) {
            if (isCancelled(context))
                return 0;
            kzLogf(log, KZ_LOG_ERROR, "unable to write the raster output: %s", std::strerror(errno));
            return 1;
        }
    }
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
    reportRendering(request, render, context);
    // The passes run Ghostscript itself, the rendering kzrender: each may run only its own program.
    kzproc::Sandbox rendererSandbox(rendererPolicy(job.renderer, request, folder.path()));
    render = rendererCommand(job.renderer, settings, std::move(render));
    render.sandbox = job.sandboxed ? &rendererSandbox : nullptr;
    if (!checkRenderer(job.renderer, context)) {
        outcome.failedToStart = true;
        return outcome;
    }

    LoopLog loop{&context, {}};
    loop.sink = {loopMessage, &loop};
    kzraster::reportJobSetup(sizeRecord(settings), settings.resolution, &loop.sink);
    // Allocated once per job, and only when the stream is passed on.
    std::unique_ptr<char[]> passing;
    if (output->descriptor() < 0)
        passing.reset(new char[job.runBytes]);
    for (int copy = 0; copy < renderings && !isCancelled(context); ++copy) {
        RunOutput out;
        out.pagesTo = output->descriptor();
        const int before = outcome.pages;
        out.rendererPages = [&outcome, &loop, before](int32_t page) {
            outcome.pages = before + page;
            kzraster::reportPageDone(outcome.pages, &loop.sink);
        };
        GhostscriptRun run(context, out);
        if (!run.start(render)) {
            outcome.failedToStart = true;
            return outcome;
        }
        if (run.pages() >= 0)
            outcome.loopStatus = passOn(run.pages(), output, passing.get(), job.runBytes, context, &loop.sink);
        if (outcome.loopStatus != 0)
            run.stop();
        GhostscriptEnd end = run.finish();
        outcome.cancelled = end.cancelled;
        outcome.renderSaid = std::move(end.said);
        outcome.renderStatus = end.status;
        if (!outcome.cancelled && outcome.loopStatus == 0 && streamFailed(end.status)) {
            // Its reason is the job's one error; Ghostscript did no wrong.
            kzLogf(&loop.sink, KZ_LOG_ERROR, "%s", kzsettings::logEscape(end.reason).c_str());
            outcome.loopStatus = 1;
        }
        // A renderer that lost its reader ended for the reader's failure, already told.
        if (outcome.loopStatus != 0)
            outcome.renderStatus = 0;
        if (outcome.cancelled || outcome.loopStatus != 0 || !succeeded(end.status))
            return outcome;
    }
    outcome.cancelled = isCancelled(context);
    if (!outcome.cancelled && !output->flush()) {
        kzLogf(&loop.sink, KZ_LOG_ERROR, "unable to write the raster output: %s", std::strerror(errno));
        outcome.loopStatus = 1;
        return outcome;
    }
    if (!outcome.cancelled && outcome.pages == 0)
        kzraster::reportNoPages(&loop.sink);
    return outcome;
}

}  // namespace kzjob
