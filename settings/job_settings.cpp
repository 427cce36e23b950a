// The JobSettings record, and the PPD and options set-up that the queries work on.
#include "kzsettings.h"

#include <cstdio>
#include <cstdlib>

// The PPD API is deprecated in libcups 2.x but is the only way to read a queue's PPD.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

extern "C" {

// Each word is stored before it is tested, so after a failure the failing word holds -1
// and the later words keep the caller's values.
int32_t fillJobSettings(ppd_file_t* ppd, JobSettings* settings)
{
    ppd_size_t* size = nullptr;
    if ((settings->pageSize = selectPageSize(ppd, &size)) == -1)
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
int32_t openJobPpd(ppd_file_t** ppdOut, int* numOptionsOut, cups_option_t** optionsOut, const char* optionsString)
{
    const char* path = std::getenv("PPD");
    *ppdOut = path ? ppdOpenFile(path) : nullptr;
    if (!*ppdOut) {
        std::fputs("ERROR: cannot open PPD\n", stderr);
        return 1;
    }
    ppdMarkDefaults(*ppdOut);
    ppdConflicts(*ppdOut);
    *numOptionsOut = cupsParseOptions(optionsString, 0, optionsOut);
    if (*optionsOut)
        cupsMarkOptions(*ppdOut, *numOptionsOut, *optionsOut);
    return 0;
}

void closeJobPpd(ppd_file_t* ppd, int numOptions, cups_option_t* options)
{
    if (options)
        cupsFreeOptions(numOptions, options);
    if (ppd)
        ppdClose(ppd);
}

}  // extern "C"
