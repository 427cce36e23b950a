// SPDX-License-Identifier: Apache-2.0
#include "display_device.h"

#include <algorithm>

#include <ghostscript/gserrors.h>
#include <ghostscript/iapi.h>

namespace kzrender {

namespace {

constexpr int kMostPageCopies = 9999;

DisplayDevice* self(void* handle)
{
    return static_cast<DisplayDevice*>(handle);
}

}  // namespace

DisplayDevice::DisplayDevice(PageStream* stream) : stream_(stream), callbacks_{}
{
    callbacks_.size = sizeof callbacks_;
    callbacks_.version_major = DISPLAY_VERSION_MAJOR;
    callbacks_.version_minor = DISPLAY_VERSION_MINOR;
    callbacks_.display_open = open;
    callbacks_.display_preclose = preclose;
    callbacks_.display_close = close;
    callbacks_.display_presize = presize;
    callbacks_.display_size = size;
    callbacks_.display_sync = sync;
    callbacks_.display_page = page;
    callbacks_.display_update = nullptr;
    callbacks_.display_memalloc = memalloc;
    callbacks_.display_memfree = memfree;
    callbacks_.display_separation = nullptr;
    callbacks_.display_adjust_band_height = adjustBandHeight;
    callbacks_.display_rectangle_request = rectangleRequest;
}

int DisplayDevice::open(void*, void*)
{
    return 0;
}

int DisplayDevice::preclose(void*, void*)
{
    return 0;
}

int DisplayDevice::close(void*, void*)
{
    return 0;
}

int DisplayDevice::presize(void* handle, void*, int, int, int, unsigned int format)
{
    if (format != kDisplayFormat) {
        self(handle)->misuse_ = "Ghostscript asked for another pixel format";
        return gs_error_rangecheck;
    }
    return 0;
}

int DisplayDevice::size(void* handle, void*, int width, int height, int raster, unsigned int, unsigned char*)
{
    self(handle)->stream_->setPageSize(width, height, raster);
    return 0;
}

int DisplayDevice::sync(void*, void*)
{
    return 0;
}

// Only a device with a page buffer shows its pages this way, and it never gets one.
int DisplayDevice::page(void* handle, void*, int, int)
{
    self(handle)->misuse_ = "Ghostscript drew a page without bands";
    return gs_error_Fatal;
}

// Declining the page buffer is what sends the device into banded rendering:
// a 600 dpi page never needs its 100 MB at once.
void* DisplayDevice::memalloc(void*, void*, size_t)
{
    return nullptr;
}

int DisplayDevice::memfree(void*, void*, void*)
{
    return 0;
}

int DisplayDevice::adjustBandHeight(void* handle, void*, int bandHeight)
{
    self(handle)->bandHeight_ = bandHeight;
    return 0;  // Ghostscript's own band height: another one moves pixels
}

int DisplayDevice::rectangleRequest(
    void* handle, void*, void** memory, int* ox, int* oy, int* raster, int* planeRaster, int* x, int* y, int* w, int* h)
{
    DisplayDevice* d = self(handle);
    // A banded page is put out without its copies, which a printer device
    // would write as often as the document's NumCopies (and the job's
    // -dNumCopies, which sets the same) says.
    if (d->instance_ && !d->stream_->insidePage()) {
        int copies = 0;
        if (gsapi_get_param(d->instance_, "NumCopies", &copies, gs_spt_int) < 0 || copies < 1)
            copies = 0;
        d->stream_->setPageCopies(std::min(copies, kMostPageCopies));
    }
    PageRectangle next;
    if (!d->stream_->nextRectangle(&next)) {
        *w = 0;
        *h = 0;
        *memory = nullptr;
        return d->stream_->error().empty() ? 0 : gs_error_ioerror;
    }
    *memory = next.memory;
    *ox = next.x;
    *oy = next.y;
    *raster = next.raster;
    *planeRaster = 0;
    *x = next.x;
    *y = next.y;
    *w = next.width;
    *h = next.height;
    return 0;
}

}  // namespace kzrender
