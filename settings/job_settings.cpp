// SPDX-License-Identifier: Apache-2.0
// The JobSettings record, and the PPD and options set-up that the queries work on.
#include "kzsettings.h"

#include <cstdlib>

extern "C" {

// Each word is stored before it is tested, so after a failure the failing word holds -1
// and the later words keep the caller's values.
int32_t fillJobSettingsLogged(ppd_file_t* ppd, JobSettings* settings, const KzLog* log)
{
    ppd_size_t* size = nullptr;
    if ((settings->pageSize = selectPageSizeLogged(ppd, &size, log)) == -1)
        return -1;
    if ((settings->inputTray = getInputTray(ppd)) == -1)
        return -1;
    if ((settings->collate = getCollate(ppd)) == -1)
        return -1;
    if ((settings->duplex = getDuplex(ppd, 1)) == -1)
        return -1;
    if ((settings->colorMode = getColorMode(ppd)) == -1)
        return -1;
    settings->paperWidth = size->width;
    settings->paperLength = size->length;
    settings->imageableLeft = size->left;
    settings->imageableBottom = size->bottom;
    settings->imageableRight = size->right;
    settings->imageableTop = size->top;
    return 0;
}

// Unlike the raster conversion's start-up, conflicts are checked after the defaults are
// marked, and a PPD that cannot be opened is reported.
int32_t openJobPpdLogged(
    ppd_file_t** ppdOut, int* numOptionsOut, cups_option_t** optionsOut, const char* optionsString, const KzLog* log)
{
    const char* path = std::getenv("PPD");
    *ppdOut = path ? ppdOpenFile(path) : nullptr;
    if (!*ppdOut) {
        kzLogf(log, KZ_LOG_ERROR, "cannot open PPD");
        return 1;
    }
    ppdMarkDefaults(*ppdOut);
    ppdConflicts(*ppdOut);
    *numOptionsOut = cupsParseOptions(optionsString, 0, optionsOut);
    if (*optionsOut)
        cupsMarkOptions(*ppdOut, *numOptionsOut, *optionsOut);
    return 0;
}

// The calls without a sink report on standard error, for callers that bind none.
int32_t fillJobSettings(ppd_file_t* ppd, JobSettings* settings)
{
    const KzLog toStderr{kzLogToStream, nullptr};
    return fillJobSettingsLogged(ppd, settings, &toStderr);
}

int32_t openJobPpd(ppd_file_t** ppdOut, int* numOptionsOut, cups_option_t** optionsOut, const char* optionsString)
{
    const KzLog toStderr{kzLogToStream, nullptr};
    return openJobPpdLogged(ppdOut, numOptionsOut, optionsOut, optionsString, &toStderr);
}

void closeJobPpd(ppd_file_t* ppd, int numOptions, cups_option_t* options)
{
    if (options)
        cupsFreeOptions(numOptions, options);
    if (ppd)
        ppdClose(ppd);
}

}  // extern "C"
