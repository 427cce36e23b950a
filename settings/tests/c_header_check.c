// SPDX-License-Identifier: Apache-2.0
/* Compiled as C: the public header must serve a C main filter as it is. */
#include <stddef.h>

#include "kzsettings.h"

_Static_assert(sizeof(JobSettings) == 44, "JobSettings is eleven 32-bit words");
_Static_assert(offsetof(JobSettings, paperWidth) == 20, "the paper box follows five integers");
_Static_assert(offsetof(JobSettings, imageableTop) == 40, "imageableTop is the last word");

int32_t numberUpFromC(const char* optionsString)
{
    cups_option_t* options = NULL;
    int numOptions = cupsParseOptions(optionsString, 0, &options);
    int32_t numberUp = getNumberUp(numOptions, options);
    cupsFreeOptions(numOptions, options);
    return numberUp;
}
