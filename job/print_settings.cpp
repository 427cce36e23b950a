// SPDX-License-Identifier: Apache-2.0
#include "print_settings.h"

#include <cstdio>
#include <cstring>

namespace kzjob {
namespace {

// Turns a job's options into one PrintSettings record from either of two sources: a marked PPD in
// decideFromPpd, IPP attributes in decideFromIpp. The PPD path can stop early; when no page size
// can be selected it returns a problem with the settings untouched, so a caller has to look at the
// problem before it uses them. The IPP path reports no failure and puts defaults in place of
// values it does not know. sizeRecord goes the other way, from the settings to a PPD size record.
bool marked(ppd_file_t* ppd, const char* option, const char* choice)
{
    const ppd_choice_t* c = ppdFindMarkedChoice(ppd, option);
    return c && std::strcmp(c->choice, choice) == 0;
}

// An option that was not given is null and counts as false, as does anything but the exact
// lower-case word.
bool isTrue(const char* value)
{
    return value && std::strcmp(value, "true") == 0;
}

}  // namespace

PpdDecision decideFromPpd(ppd_file_t* ppd, const KzLog* log, PrintSettings* settings)
{
    PpdDecision decision;
    ppd_choice_t* choice = ppdFindMarkedChoice(ppd, "PageSize");
    if (!choice)
        choice = ppdFindMarkedChoice(ppd, "PageRegion");
    // Copied before the size is looked up, so that the caller can name the choice even when it has
    // no size record.
    if (choice)
        decision.choice = choice->choice;
    ppd_size_t* size = nullptr;
    if (selectPageSizeLogged(ppd, &size, log) < 0) {
        // A refused custom size keeps its record and has been named, as has a missing choice.
        decision.problem = size || !choice ? PageSizeProblem::Reported : PageSizeProblem::NoSizeRecord;
        return decision;
    }
    settings->pageSizeName = size->name;
    settings->paperWidth = size->width;
    settings->paperLength = size->length;
    settings->box.left = size->left;
    settings->box.bottom = size->bottom;
    settings->box.right = size->right;
    settings->box.top = size->top;
    // The job's record (fillJobSettings) needs these answered as well.
    const bool unanswered
        = getInputTray(ppd) == -1 || getCollate(ppd) == -1 || getDuplex(ppd, 1) == -1 || getColorMode(ppd) == -1;
    // The negated comparisons refuse a NaN as well as zero and negative sizes. The settings are
    // still filled in below, unlike after a failed selection.
    if (unanswered || !(size->width > 0) || !(size->length > 0))
        decision.problem = PageSizeProblem::NoPaperSize;

    // KVOutputMode lowers both resolutions, Resolution only the rendering one: with
    // Resolution=300x300dpi alone the job renders at 300 while ppmResolution stays 600.
    const bool printerLow = marked(ppd, "KVOutputMode", "300x300");
    settings->ppmResolution = printerLow ? 300 : 600;
    settings->resolution = printerLow || marked(ppd, "Resolution", "300x300dpi") ? 300 : 600;
    settings->monochrome = marked(ppd, "KVColorMode", "Monochrome");
    settings->tonerSaving = getTonerSaver(ppd) == 1;
    settings->turnPage = getTurnPage(ppd) == 1;
    settings->skipBlankPages = getSkip(ppd) == 1;
    // pdftopdf has fitted the pages to the paper already.
    settings->scaling = Scaling::None;
    settings->orientation = Orientation::None;
    return decision;
}

ppd_size_t sizeRecord(const PrintSettings& settings)
{
    ppd_size_t size{};
    // A name too long for the record's fixed array is cut, and still ends in a null byte.
    std::snprintf(size.name, sizeof size.name, "%s", settings.pageSizeName.c_str());
    size.width = settings.paperWidth;
    size.length = settings.paperLength;
    size.left = static_cast<float>(settings.box.left);
    size.bottom = static_cast<float>(settings.box.bottom);
    size.right = static_cast<float>(settings.box.right);
    size.top = static_cast<float>(settings.box.top);
    return size;
}

Scaling scalingFromKeyword(const char* keyword)
{
    static const struct {
        const char* name;
        Scaling scaling;
    } kScalings[] = {{"auto", Scaling::Auto}, {"auto-fit", Scaling::AutoFit}, {"fit", Scaling::Fit},
        {"fill", Scaling::Fill}, {"none", Scaling::None}};
    for (const auto& s : kScalings)
        if (keyword && std::strcmp(keyword, s.name) == 0)
            return s.scaling;
    return Scaling::Auto;
}

Orientation orientationFromIpp(int value)
{
    switch (value) {
    case 3:
        return Orientation::Portrait;
    case 4:
        return Orientation::Landscape;
    case 5:
        return Orientation::ReverseLandscape;
    case 6:
        return Orientation::ReversePortrait;
    default:
        return Orientation::None;
    }
}

PrintSettings decideFromIpp(const IppJob& job)
{
    PrintSettings settings;
    settings.pageSizeName = job.pageSizeName;
    settings.paperWidth = job.paperWidth;
    settings.paperLength = job.paperLength;
    settings.box = job.box;
    // Draft quality wins over a requested 600, and any request other than 300 ends at 600.
    settings.resolution = job.printerResolution == 300 || job.draftQuality ? 300 : 600;
    settings.ppmResolution = settings.resolution;
    settings.monochrome = job.monochrome;
    settings.tonerSaving = isTrue(job.tonerSaver);
    settings.turnPage = isTrue(job.turnPage);
    settings.skipBlankPages = isTrue(job.skipBlankPages);
    settings.scaling = scalingFromKeyword(job.scaling);
    settings.orientation = orientationFromIpp(job.orientation);
    // Zero and negative counts become one copy.
    settings.copies = job.copies > 0 ? job.copies : 1;
    settings.collated = job.collated;
    return settings;
}

}  // namespace kzjob
