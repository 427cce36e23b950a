// SPDX-License-Identifier: Apache-2.0
#include "kzsettings.h"

#include <cstring>

namespace {

struct PageSizeName {
    const char* name;
    // Not unique: EnvMonarch and KVEnvMonarchRotated both give 7, so a code cannot be turned back
    // into a name.
    PageSizeCode code;
};

constexpr PageSizeName kPageSizeCodes[] = {
    {"Letter", 0},
    {"Legal", 1},
    {"A4", 2},
    {"Executive", 3},
    {"Env10", 6},
    {"EnvMonarch", 7},
    {"KVEnvMonarchRotated", 7},
    {"EnvC5", 8},
    {"EnvDL", 9},
    {"KVEnvDLRotated", 9},
    {"B5", 11},
    {"KVPostcard", 13},
    {"KVReplyPostcard", 14},
    {"A5", 15},
    {"FanFoldGermanLegal", 205},
    {"KVEnvYou2", 224},
    {"KVEnvYou2Rotated", 224},
    {"KVEnvYou3", 225},
    {"KVEnvYou3Rotated", 225},
    {"KVEnvYou4", 226},
    {"KVEnvYouChou3", 227},
    {"EnvChou3", 228},
    {"Custom", 255},
};

constexpr PageSizeCode kUnlistedPageSizeCode = 2;  // same as A4

// Whole names are compared, case included: "A5" gives 15, while "a5" falls through to 2. An
// unknown name is therefore never reported as a failure.
PageSizeCode pageSizeCode(const char* name)
{
    for (const auto& entry : kPageSizeCodes)
        if (std::strcmp(entry.name, name) == 0)
            return entry.code;
    return kUnlistedPageSizeCode;
}

// A custom size is whatever the job's options say: only sizes inside the PPD's
// limits reach the page arithmetic (NaN fails every comparison and is refused too).
bool customSizeFits(ppd_file_t* ppd, const ppd_size_t& size, const KzLog* log)
{
    // Filled in by ppdPageSizeLimits; when that call fails, the size is refused without a message.
    ppd_size_t minimum;
    ppd_size_t maximum;
    if (!ppdPageSizeLimits(ppd, &minimum, &maximum))
        return false;
    // The bounds are inclusive: with limits of 200 x 300 to 900 x 1200, a size of 200 x 1200 fits
    // and 199 x 1200 does not.
    if (size.width >= minimum.width && size.width <= maximum.width && size.length >= minimum.length
        && size.length <= maximum.length)
        return true;
    kzLogf(log, KZ_LOG_ERROR,
        "the custom page size %g x %g points is outside the printer's limits of %g x %g to %g x %g points.", size.width,
        size.length, minimum.width, minimum.length, maximum.width, maximum.length);
    return false;
}

}  // namespace

extern "C" int32_t selectPageSizeLogged(ppd_file_t* ppd, ppd_size_t** sizeOut, const KzLog* log)
{
    ppd_choice_t* choice = ppdFindMarkedChoice(ppd, "PageSize");
    // PageRegion is only a fallback; a marked PageSize wins even when the two differ.
    if (!choice)
        choice = ppdFindMarkedChoice(ppd, "PageRegion");
    // Returns before *sizeOut is written, so the caller must check the result first.
    if (!choice) {
        kzLogf(log, KZ_LOG_ERROR, "No PageSize & PageRegion specified.");
        return -1;
    }
    // For an unlisted name the code is that of A4 while *sizeOut still holds the named size's own
    // record, so the two can disagree.
    PageSizeCode code = pageSizeCode(choice->choice);
    *sizeOut = ppdPageSize(ppd, choice->choice);
    if (!*sizeOut)
        return -1;
    // Fixed sizes skip the limits check.
    if (ppd->variable_sizes && std::strcmp(choice->choice, "Custom") == 0 && !customSizeFits(ppd, **sizeOut, log))
        return -1;
    return code;
}

extern "C" int32_t selectPageSize(ppd_file_t* ppd, ppd_size_t** sizeOut)
{
    // A null context selects standard error. The sink may live on the stack because it is used
    // only during the call.
    const KzLog toStderr{kzLogToStream, nullptr};
    return selectPageSizeLogged(ppd, sizeOut, &toStderr);
}
