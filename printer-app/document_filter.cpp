// SPDX-License-Identifier: Apache-2.0
#include "document_filter.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "device_guard.h"
#include "device_sink.h"
#include "ghostscript_run.h"
#include "installed_files.h"
#include "job_message.h"
#include "kz_driver.h"
#include "log_escape.h"
#include "media_catalog.h"
#include "pappl_interposers.h"
#include "print_document.h"
#include "print_settings.h"
#include "raster_job.h"

namespace kzapp {
namespace {

// The job's messages into PAPPL's log; the first error becomes the job's message.
struct JobLog {
    pappl_job_t* job;
    // Kept because judge prefers this message to its own general one. Later errors reach the log
    // but do not replace it.
    std::string firstError;
    // Its context points back at this JobLog, so the struct must stay where it is while the sink
    // is in use.
    KzLog sink;
};

// The message goes through "%s" because it may itself contain percent signs.
void logMessage(void* context, KzLogLevel level, const char* message)
{
    auto* log = static_cast<JobLog*>(context);
    switch (level) {
    case KZ_LOG_ERROR:
        papplLogJob(log->job, PAPPL_LOGLEVEL_ERROR, "%s", message);
        if (log->firstError.empty())
            log->firstError = message;
        return;
    case KZ_LOG_WARNING:
        papplLogJob(log->job, PAPPL_LOGLEVEL_WARN, "%s", message);
        return;
    case KZ_LOG_INFO:
        papplLogJob(log->job, PAPPL_LOGLEVEL_INFO, "%s", message);
        return;
    case KZ_LOG_DEBUG:
        papplLogJob(log->job, PAPPL_LOGLEVEL_DEBUG, "%s", message);
        return;
    case KZ_LOG_PAGE:
        // PAPPL adds this number to the job's count, so each page message moves it on by one; the
        // message text is not used.
        papplJobSetImpressionsCompleted(log->job, 1);
        return;
    }
}

// The monochrome profile by the rule kzmainfilter applies to it; empty with
// the reason when none passes.
std::string monochromeProfile(std::string* why)
{
    // The lookup reports a path, or else the candidate it tried, with a refusal when there was a
    // reason beyond not being readable. Exactly one of the return value and *why is filled.
    const kzjob::ProfileLookup found = kzjob::findMonochromeProfile();
    if (!found.path.empty())
        return found.path;
    const std::string named = "The monochrome profile " + kzsettings::logEscape(found.candidate);
    if (!found.refusal.empty())
        *why = named + " is refused: " + kzsettings::logEscape(found.refusal) + ".";
    else
        *why = named + " cannot be read.";
    return "";
}

// Null when the job does not set the option. The text belongs to options and goes when they are
// deleted.
const char* vendorOption(const pappl_pr_options_t* options, const char* name)
{
    return cupsGetOption(name, options->num_vendor, options->vendor);
}

const char* scalingKeyword(pappl_scaling_t scaling)
{
    switch (scaling) {
    case PAPPL_SCALING_AUTO:
        return "auto";
    case PAPPL_SCALING_AUTO_FIT:
        return "auto-fit";
    case PAPPL_SCALING_FILL:
        return "fill";
    case PAPPL_SCALING_FIT:
        return "fit";
    case PAPPL_SCALING_NONE:
        return "none";
    }
    // Reached for a value outside the enumeration, which is treated as automatic scaling.
    return "auto";
}

// The failure the job's state shows, or empty when it printed.
std::string judge(const kzjob::PrintOutcome& outcome, const JobLog& log, bool timedOut, int seconds)
{
    // Checked first, since stopping a render may leave an error or a signal behind that would hide
    // the real cause.
    if (timedOut)
        return "The document took longer than " + std::to_string(seconds) + " seconds to render; it was stopped.";
    // Trouble in starting or in the print loop comes before Ghostscript's own status.
    if (outcome.failedToStart || outcome.loopStatus != 0)
        return log.firstError.empty() ? "The document could not be printed." : log.firstError;
    const int status = outcome.renderStatus;
    // renderStatus is a wait status, so the limit signals have to be recognised before the general
    // test below, which would also match them.
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU)
        return "Ghostscript went over its CPU time limit.";
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ)
        return "Ghostscript went over its file size limit.";
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        const std::string said = kzjob::firstLine(outcome.renderSaid);
        return "Ghostscript could not render the document" + (said.empty() ? std::string(".") : ": " + said);
    }
    return "";
}

}  // namespace

// Runs in stages: claim the job, turn its attributes into settings, note any reason not to print,
// print under the device lock, then report. Once the claim succeeds, no path may return before
// jobPrinted, or a repeated start would wait forever in waitUntilPrinted. False means the job
// failed; a cancelled or repeated job returns true.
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
    const auto* driver = static_cast<const DriverContext*>(data);
    // The file name is read now, before the wait for the device: PAPPL 1.3.1
    // may have cleared it by the time the device is free.
    const char* filename = papplJobGetFilename(job);
    kzjob::PrintJob document;
    document.documentPath = filename ? filename : "";
    document.pdf = std::strcmp(papplJobGetFormat(job), "application/pdf") == 0;
    document.ghostscript = kzjob::installedGhostscript();
    document.renderer = kzjob::findRenderer();
    document.folderPrefix = "kz-printer-app";

    pappl_pr_options_t* options = papplJobCreatePrintOptions(job, 0, true);
    // Copied because the options are deleted before the paper size's name is needed for a failure
    // message.
    const pappl_media_col_t media = options->media;
    PageFrame frame;
    // PAPPL gives sizes in hundredths of a millimetre and the catalog is asked in points: a width
    // of 21000 becomes 21000 * 72 / 2540, about 595.3.
    const bool known
        = findPageFrame(driver->catalog, media.size_name, static_cast<float>(media.size_width) * 72.0f / 2540.0f,
            static_cast<float>(media.size_length) * 72.0f / 2540.0f, &frame);
    kzjob::IppJob ipp;
    ipp.pageSizeName = media.size_name;
    ipp.paperWidth = frame.widthPoints;
    ipp.paperLength = frame.lengthPoints;
    ipp.box = frame.box;
    ipp.printerResolution = options->printer_resolution[0];
    ipp.draftQuality = options->print_quality == IPP_QUALITY_DRAFT;
    ipp.monochrome = printsGray(options->print_color_mode);
    ipp.scaling = scalingKeyword(options->print_scaling);
    ipp.orientation = static_cast<int>(options->orientation_requested);
    ipp.copies = options->copies;
    ipp.tonerSaver = vendorOption(options, "kv-toner-saver");
    ipp.turnPage = vendorOption(options, "kv-turn-page");
    ipp.skipBlankPages = vendorOption(options, "kv-skip-blank-pages");
    // Must come before the options are deleted, as the vendor values point into them.
    kzjob::PrintSettings settings = kzjob::decideFromIpp(ipp);
    papplJobDeletePrintOptions(options);
    settings.renderingThreads = kzjob::renderingThreadsForThisJob();

    // Stays empty as long as the job can print. The first reason found is kept, and the profile is
    // looked up only for a monochrome job that has a document and a known size.
    std::string failure;
    // PAPPL 1.3.1 can start a job made by Create-Job before its document has come.
    if (document.documentPath.empty())
        failure = "The job has no document to print.";
    else if (!known)
        failure = "The printer does not take the paper size " + kzsettings::logEscape(media.size_name) + ".";
    else if (settings.monochrome)
        document.monochromeProfile = monochromeProfile(&failure);

    JobLog log{job, {}, {}};
    // Set in a second step because the sink needs the address of the finished log.
    log.sink = {logMessage, &log};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(driver->renderSeconds);
    kzjob::JobContext context;
    context.log = &log.sink;
    // One test covers both a cancel by the user and the deadline, so the print function stops the
    // same way for either. The steady clock keeps the limit right when the system time is changed.
    context.cancelled
        = [job, deadline] { return papplJobIsCanceled(job) || std::chrono::steady_clock::now() >= deadline; };
    context.program = "kz-printer-app";
    kzjob::PrintOutcome outcome;
    // Taken even when failure is already set, so that both cases share the same clean-up below.
    lockDevice(papplJobGetPrinter(job));
    if (failure.empty()) {
        // The sink borrows the device and lives only while the lock is held.
        DeviceSink printer(device);
        outcome = kzjob::printDocument(document, &printer, settings, context);
    }
    unlockDevice(papplJobGetPrinter(job));
    // Comes after the last write: it wakes repeated starts of this job, whose return makes PAPPL
    // close a file device. The hold taken at the top is given up last.
    jobPrinted(job);
    releaseDevice(device);

    // A cancel by the user is not a failure and needs no message.
    if (papplJobIsCanceled(job))
        return true;
    // With a user's cancel dealt with above, a cancelled outcome here stands for the deadline.
    const bool timedOut = outcome.cancelled;
    // An earlier failure is kept, and a document whose pages were all blank is not judged by its
    // exit status.
    if (failure.empty() && !outcome.allBlank)
        failure = judge(outcome, log, timedOut, driver->renderSeconds);
    if (!failure.empty()) {
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", failure.c_str());
        // Gives the job the same text that went to the log, so the user sees the reason too.
        setJobEndMessage(job, failure);
        return false;
    }
    papplJobSetImpressions(job, outcome.pages);
    // A document without pages still counts as printed, but the message explains why no paper came
    // out.
    if (outcome.pages == 0)
        setJobEndMessage(job, "The document has no pages.");
    return true;
}

}  // namespace kzapp
