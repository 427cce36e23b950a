// SPDX-License-Identifier: Apache-2.0
// Ghostscript's display device bound to a page stream: it never gets a page
// buffer, so it renders in bands from its command list and asks for the
// page rectangle by rectangle, each one drawn straight into the stream's
// output buffer.
#pragma once

#include <cstddef>

// gdevdsp.h uses size_t without its header.
#include <ghostscript/gdevdsp.h>

#include "page_stream.h"

namespace kzrender {

// 8-bit RGB, no alpha, red first, top row first: the bytes of a PPM page.
// (Each field is an enum of its own: the format is their bits together.)
constexpr unsigned int kDisplayFormat = static_cast<unsigned int>(DISPLAY_COLORS_RGB)
    | static_cast<unsigned int>(DISPLAY_ALPHA_NONE) | static_cast<unsigned int>(DISPLAY_DEPTH_8)
    | static_cast<unsigned int>(DISPLAY_BIGENDIAN) | static_cast<unsigned int>(DISPLAY_TOPFIRST);

class DisplayDevice {
public:
    explicit DisplayDevice(PageStream* stream);
    DisplayDevice(const DisplayDevice&) = delete;
    DisplayDevice& operator=(const DisplayDevice&) = delete;

    // The interpreter the device draws for, asked for each page's copies.
    void attach(void* instance) { instance_ = instance; }
    // For the callout that hands the device its callbacks.
    display_callback* callbacks() { return &callbacks_; }
    // Set when Ghostscript used the device in a way it must not (a page buffer).
    const char* misuse() const { return misuse_; }
    // The band height Ghostscript chose, 0 before it banded a page.
    int bandHeight() const { return bandHeight_; }

private:
    static int open(void* handle, void* device);
    static int preclose(void* handle, void* device);
    static int close(void* handle, void* device);
    static int presize(void* handle, void* device, int width, int height, int raster, unsigned int format);
    static int size(
        void* handle, void* device, int width, int height, int raster, unsigned int format, unsigned char* image);
    static int sync(void* handle, void* device);
    static int page(void* handle, void* device, int copies, int flush);
    static void* memalloc(void* handle, void* device, size_t bytes);
    static int memfree(void* handle, void* device, void* memory);
    static int adjustBandHeight(void* handle, void* device, int bandHeight);
    static int rectangleRequest(void* handle, void* device, void** memory, int* ox, int* oy, int* raster,
        int* planeRaster, int* x, int* y, int* w, int* h);

    PageStream* stream_;
    void* instance_ = nullptr;
    display_callback callbacks_;
    const char* misuse_ = nullptr;
    int bandHeight_ = 0;
};

}  // namespace kzrender
