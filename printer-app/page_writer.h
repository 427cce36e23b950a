// SPDX-License-Identifier: Apache-2.0
// Writes pages of the printer's raster stream to a PAPPL device: a 44-byte
// header, then the rows inside the imageable box, cut the way ppmtokzraster
// cuts them, so a page leaves with the same bytes on either path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <pappl/pappl.h>

#include "page_geometry.h"

namespace kzapp {

// What each incoming row holds, 8 bits a sample.
enum class PixelFormat {
    Rgb,    // red, green, blue
    Gray,   // one sample, 255 white
    Black,  // one sample, 255 black
};

struct PageWriter {
    pappl_device_t* device = nullptr;
    kzraster::PageLayout layout;
    PixelFormat format = PixelFormat::Rgb;
    bool monochrome = false;  // rows leave as gray, red = green = blue
    uint32_t rowsSeen = 0;
    bool failed = false;
    std::vector<unsigned char> row;  // one outgoing row, kept from page to page
};

// Lays the page out and writes its header; false with the reason when the page
// cannot be printed (the stream then holds nothing of it).
bool beginPage(PageWriter* writer, uint32_t width, uint32_t height, int32_t resolution,
    const kzraster::ImageableBox& box, std::string* why);

// Takes the next incoming row (width pixels in the writer's format) and writes
// the part inside the box; false once the device has failed.
bool writeRow(PageWriter* writer, const unsigned char* pixels);

// True when every row of the page has gone out; flushes the device.
bool endPage(PageWriter* writer, std::string* why);

}  // namespace kzapp
