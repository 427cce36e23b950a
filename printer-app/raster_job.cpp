// SPDX-License-Identifier: Apache-2.0
#include "raster_job.h"

#include <string>

#include "device_guard.h"
#include "job_message.h"
#include "media_catalog.h"
#include "page_writer.h"
#include "pappl_interposers.h"

namespace kzapp {
namespace {

// Carries one job from PAPPL's raster callbacks to the page writer. rasterStartJob creates this
// state and stores it as the job's data, the page and line callbacks fetch it from there, and
// rasterEndJob frees it. A first start holds and locks the device until the job ends; a repeated
// start does neither, and its callbacks return true without writing. A page is checked for pixel
// format, resolution and paper size before beginPage writes anything.
struct RasterJob {
    PageWriter writer;
    bool repeat = false;  // the job was started before: nothing is printed
};

RasterJob* rasterJob(pappl_job_t* job)
{
    return static_cast<RasterJob*>(papplJobGetData(job));
}

// The catalog belongs to the printer's driver data and is not to be freed here. The result is used
// without a null test, so the extension must be set before a job starts.
const MediaCatalog* catalogOf(pappl_job_t* job)
{
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(papplJobGetPrinter(job), &data);
    return static_cast<const MediaCatalog*>(data.extension);
}

void failJob(pappl_job_t* job, const std::string& why)
{
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", why.c_str());
    setJobEndMessage(job, why);
}

// The 8-bit layouts the stream can be made from; 1-bit and 16-bit pages and
// other colour spaces are refused (nothing advertises them).
bool pixelFormat(const cups_page_header2_t& header, PixelFormat* format)
{
    // Chunked order keeps a pixel's samples side by side, as writeRow takes them.
    if (header.cupsBitsPerColor != 8 || header.cupsColorOrder != CUPS_ORDER_CHUNKED)
        return false;
    switch (header.cupsColorSpace) {
    case CUPS_CSPACE_SRGB:
    case CUPS_CSPACE_RGB:
    case CUPS_CSPACE_ADOBERGB:
        *format = PixelFormat::Rgb;
        // Three samples of 8 bits, so a layout with a padding byte (32 bits) is refused.
        return header.cupsBitsPerPixel == 24;
    case CUPS_CSPACE_SW:
    case CUPS_CSPACE_W:
        *format = PixelFormat::Gray;
        return header.cupsBitsPerPixel == 8;
    case CUPS_CSPACE_K:
        *format = PixelFormat::Black;
        return header.cupsBitsPerPixel == 8;
    default:
        return false;
    }
}

}  // namespace

bool printsGray(pappl_color_mode_t mode)
{
    return mode != PAPPL_COLOR_MODE_COLOR && mode != PAPPL_COLOR_MODE_AUTO;
}

bool rasterStartJob(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t* device)
{
    auto* state = new RasterJob;
    state->repeat = !claimJob(job);
    if (state->repeat)
        papplLogJob(job, PAPPL_LOGLEVEL_WARN, "Job started a second time; it prints once.");
    else {
        // The hold comes before the wait for the lock: another job that ends meanwhile may have
        // PAPPL close this same device, and the hold puts that close off.
        holdDevice(device);
        lockDevice(papplJobGetPrinter(job));
    }
    state->writer.device = device;
    // Set for a repeat as well, since the later callbacks read the state without a null test.
    papplJobSetData(job, state);
    return true;
}

bool rasterStartPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned page)
{
    RasterJob* state = rasterJob(job);
    if (state->repeat)
        return true;
    const cups_page_header2_t& header = options->header;
    if (!pixelFormat(header, &state->writer.format)) {
        failJob(job,
            "Page " + std::to_string(page) + " has a pixel format the printer cannot take ("
                + std::to_string(header.cupsBitsPerPixel) + " bits per pixel).");
        return false;
    }
    const unsigned resolution = header.HWResolution[0];
    // Both directions must agree, so 600x300 is refused although each value alone is allowed.
    if (resolution != header.HWResolution[1] || (resolution != 300 && resolution != 600)) {
        failJob(job,
            "Page " + std::to_string(page) + " has a resolution of " + std::to_string(header.HWResolution[0]) + "x"
                + std::to_string(header.HWResolution[1]) + " dpi; the printer takes 300 or 600 dpi.");
        return false;
    }
    // The fractional size is preferred, and each side falls back by itself to the whole-point one
    // when it is 0. A4 is about 595.28 points wide, but 595 in the whole-point field.
    const float width = header.cupsPageSize[0] > 0 ? header.cupsPageSize[0] : static_cast<float>(header.PageSize[0]);
    const float length = header.cupsPageSize[1] > 0 ? header.cupsPageSize[1] : static_cast<float>(header.PageSize[1]);
    PageFrame frame;
    if (!findPageFrame(*catalogOf(job), header.cupsPageSizeName, width, length, &frame)) {
        failJob(job, "Page " + std::to_string(page) + " has a paper size the printer does not take.");
        return false;
    }
    // Set before beginPage, so that the header and the rows are made under the same setting.
    state->writer.monochrome = printsGray(options->print_color_mode);
    std::string why;
    if (!beginPage(
            &state->writer, header.cupsWidth, header.cupsHeight, static_cast<int32_t>(resolution), frame.box, &why)) {
        failJob(job, "Page " + std::to_string(page) + ": " + why + ".");
        return false;
    }
    return true;
}

bool rasterWriteLine(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned, const unsigned char* line)
{
    // PAPPL stops sending rows once the job is cancelled.
    RasterJob* state = rasterJob(job);
    // A repeat must not reach writeRow, as beginPage has not laid out its writer.
    return state->repeat || writeRow(&state->writer, line);
}

bool rasterEndPage(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned page)
{
    std::string why;
    // A cancelled page is short of rows, which endPage would report as a failure.
    if (papplJobIsCanceled(job) || rasterJob(job)->repeat)
        return true;
    if (!endPage(&rasterJob(job)->writer, &why)) {
        failJob(job, "Page " + std::to_string(page) + ": " + why + ".");
        return false;
    }
    return true;
}

bool rasterEndJob(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*)
{
    RasterJob* state = rasterJob(job);
    if (!state->repeat) {
        // Undoes rasterStartJob for a job that printed. releaseDevice comes last because it may
        // close the device, and another job can take the lock before then.
        unlockDevice(papplJobGetPrinter(job));
        jobPrinted(job);
        releaseDevice(state->writer.device);
    } else {
        // A repeat holds no lock and no device, so it has nothing to give back and just waits.
        waitUntilPrinted(job);
    }
    delete state;
    // Leaves no pointer to the freed state in the job.
    papplJobSetData(job, nullptr);
    return true;
}

}  // namespace kzapp
