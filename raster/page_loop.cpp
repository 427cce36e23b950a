// SPDX-License-Identifier: Apache-2.0
#include "page_loop.h"

#include <cerrno>
#include <cstring>

#include "page_geometry.h"
#include "page_report.h"
#include "ppm_header.h"
#include "raster_header.h"
#include "row_copy.h"

namespace kzraster {
namespace {

// Converts the input page by page: read a header, lay the page out, write the raster header, copy
// the rows, flush, report. Both ends are used as plain streams, so this order is binding: the rows
// of one page must be consumed before the next header can be read, and a raster header must
// precede its rows. The first failure ends the job with status 1, while pages finished earlier
// have already gone out. The helpers turn a status into an error message for the log.
bool checkPage(const PpmPageHeader& ppm, PageCheck check, int32_t pageNumber, const KzLog* log)
{
    switch (check) {
    case PageCheck::Fits:
        return true;
    case PageCheck::UnsupportedMaxval:
        kzLogf(
            log, KZ_LOG_ERROR, "page %d has PPM maxval %d; only 255 and 65535 are supported.", pageNumber, ppm.maxval);
        return false;
    case PageCheck::NegativeSize:
        kzLogf(log, KZ_LOG_ERROR, "page %d has an invalid size of %d x %d pixels.", pageNumber, ppm.width, ppm.height);
        return false;
    case PageCheck::TooLarge:
        kzLogf(log, KZ_LOG_ERROR, "page %d is too large (%d x %d pixels).", pageNumber, ppm.width, ppm.height);
        return false;
    }
    // Reached only with a value outside the enumeration; the page is then refused.
    return false;
}

bool writeHeader(ByteSink* out, const RasterPageHeader& header, const KzLog* log)
{
    unsigned char bytes[kRasterHeaderSize];
    encodeRasterHeader(header, bytes);
    if (writeAll(out, bytes, sizeof bytes))
        return true;
    kzLogf(log, KZ_LOG_ERROR, "unable to write the raster output: %s", std::strerror(errno));
    return false;
}

// Once a page has begun, a header that stops early loses it.
void reportLostHeader(PageHeaderStatus status, const char* item, int32_t pageNumber, const KzLog* log)
{
    switch (status) {
    case PageHeaderStatus::Truncated:
        kzLogf(log, KZ_LOG_ERROR, "the input ends inside the header of page %d.", pageNumber);
        break;
    case PageHeaderStatus::TooLong:
        // A token of kTokenBufferSize - 1 bytes already counts as too long, so the longest one
        // accepted is a byte shorter than that.
        kzLogf(log, KZ_LOG_ERROR, "the header of page %d has a token or comment longer than %zu bytes at its %s.",
            pageNumber, kTokenBufferSize - 2, item);
        break;
    case PageHeaderStatus::NotANumber:
        kzLogf(log, KZ_LOG_ERROR, "the header of page %d has no number for its %s.", pageNumber, item);
        break;
    default:
        // A failed read ends up here, with errno still as that read left it.
        kzLogf(log, KZ_LOG_ERROR, "unable to read page %d: %s", pageNumber, std::strerror(errno));
        break;
    }
}

}  // namespace

int convertPages(int inFd, ByteSink* out, const ImageableBox& box, int32_t resolution, RowBuffer* rows,
    const KzLog* log, int32_t* pagesDone)
{
    char token[kTokenBufferSize];
    for (int32_t pageNumber = 1;; ++pageNumber) {
        PpmPageHeader ppm;
        const char* item = "";
        PageHeaderStatus status = readPageHeader(inFd, token, &ppm, &item);
        // Covers input that simply ends and also trailing bytes that do not start a page. Input
        // without a single page therefore returns 0 with a count of 0.
        if (status == PageHeaderStatus::NoFurtherPage) {
            if (pagesDone)
                *pagesDone = pageNumber - 1;
            return 0;
        }
        if (status != PageHeaderStatus::Read) {
            reportLostHeader(status, item, pageNumber, log);
            return 1;
        }
        PageLayout layout;
        // layoutPage runs first, as an argument, and fills layout; the lines below may use it only
        // because checkPage lets nothing but Fits through.
        if (!checkPage(ppm, layoutPage(ppm, box, resolution, &layout), pageNumber, log))
            return 1;
        // Logged before anything is written, so the chosen geometry is on record even if the
        // output then fails.
        reportPageLayout(pageNumber, layout, log);
        if (!writeHeader(out, layout.output, log))
            return 1;
        if (!copyPageRows(inFd, out, layout, rows, pageNumber, log))
            return 1;
        // A sink may hold bytes back until now, so the page must not be reported as done before
        // this succeeds.
        if (!out->flush()) {
            kzLogf(log, KZ_LOG_ERROR, "unable to write the raster output: %s", std::strerror(errno));
            return 1;
        }
        // The page has left whole: header and rows are written, nothing is held back.
        reportPageDone(pageNumber, log);
    }
}

}  // namespace kzraster
