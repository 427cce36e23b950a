// SPDX-License-Identifier: Apache-2.0
/* Prints the page size and paper width of a job on the queue that PPD names. */
#include <stdio.h>

#include <kzsettings.h>

int main(int argc, char* argv[])
{
    ppd_file_t* ppd = NULL;
    int numOptions = 0;
    cups_option_t* options = NULL;
    JobSettings settings;
    int32_t filled;

    if (openJobPpd(&ppd, &numOptions, &options, argc > 1 ? argv[1] : NULL) != 0)
        return 1;
    filled = fillJobSettings(ppd, &settings);
    if (filled == 0)
        printf("pageSize=%d paperWidth=%.2f\n", (int)settings.pageSize, settings.paperWidth);
    closeJobPpd(ppd, numOptions, options);
    return filled == 0 ? 0 : 1;
}
