// SPDX-License-Identifier: Apache-2.0
#include "job_choices.h"

#include <cstring>

#include "kzsettings.h"

namespace kzmain {
namespace {

// Also false when the option has no marked choice, so an option the PPD lacks reads as not chosen.
bool marked(ppd_file_t* ppd, const char* option, const char* choice)
{
    ppd_choice_t* c = ppdFindMarkedChoice(ppd, option);
    return c && std::strcmp(c->choice, choice) == 0;
}

}  // namespace

JobChoices readJobChoices(ppd_file_t* ppd)
{
    JobChoices choices;
    bool printerLow = marked(ppd, "KVOutputMode", "300x300");
    bool ippLow = marked(ppd, "Resolution", "300x300dpi");
    if (printerLow || ippLow)
        choices.resolution = 300;
    // True only for "Resolution=300x300dpi" without KVOutputMode at 300x300; if both ask, the
    // raster filter already finds its own option.
    choices.rasterNeedsResolution = ippLow && !printerLow;
    choices.effects.monochrome = marked(ppd, "KVColorMode", "Monochrome");
    choices.effects.tonerSaver = getTonerSaver(ppd) == 1;
    choices.effects.turnPage = getTurnPage(ppd) == 1;
    choices.skipBlankPages = getSkip(ppd) == 1;
    return choices;
}

// For example, "Resolution=300x300dpi" becomes "Resolution=300x300dpi KVOutputMode=300x300". The
// addition goes last so that it overrides an earlier KVOutputMode.
std::string rasterOptions(const std::string& jobOptions, const JobChoices& choices)
{
    if (!choices.rasterNeedsResolution)
        return jobOptions;
    // A later option of the same name wins in cupsParseOptions.
    return jobOptions.empty() ? "KVOutputMode=300x300" : jobOptions + " KVOutputMode=300x300";
}

}  // namespace kzmain
