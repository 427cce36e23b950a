// SPDX-License-Identifier: Apache-2.0
#include "page_report.h"

#include "log_escape.h"

namespace kzraster {

// Turns the progress of a job into log messages: the setup and the geometry of each page for
// debugging, a page record with a line for the user once a page is out, and a warning when there
// were no pages. The functions keep no state, so the caller decides when and in what order they
// run.
void reportJobSetup(const ppd_size_t& size, int32_t resolution, const KzLog* log)
{
    kzLogf(log, KZ_LOG_DEBUG,
        "ppmtokzraster: page size %s, paper %.2f x %.2f points, imageable box %.2f %.2f %.2f %.2f, %d dpi",
        kzsettings::logEscape(size.name).c_str(), static_cast<double>(size.width), static_cast<double>(size.length),
        static_cast<double>(size.left), static_cast<double>(size.bottom), static_cast<double>(size.right),
        static_cast<double>(size.top), resolution);
}

// The figures can be checked against each other: 105 pixels in with 2 cut left and 3 right give
// 100 out.
void reportPageLayout(int32_t pageNumber, const PageLayout& layout, const KzLog* log)
{
    const CropWindow& crop = layout.crop;
    kzLogf(log, KZ_LOG_DEBUG,
        "ppmtokzraster: page %d: %u x %u pixels in, %u x %u out, cut left %u right %u top %u bottom %u", pageNumber,
        layout.input.width, layout.input.height, layout.output.width, layout.output.height, crop.left, crop.right,
        crop.top, crop.bottom);
}

void reportPageDone(int32_t pageNumber, const KzLog* log)
{
    kzLogPage(log, pageNumber, 1);
    kzLogf(log, KZ_LOG_INFO, "Printed page %d", pageNumber);
}

void reportNoPages(const KzLog* log)
{
    kzLogf(log, KZ_LOG_WARNING, "The document has no pages to print; nothing was sent to the printer.");
}

}  // namespace kzraster
