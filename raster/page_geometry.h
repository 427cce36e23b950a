// SPDX-License-Identifier: Apache-2.0
// Fits a page to the imageable area of the job's page size: equal margins
// are cut off the sides that are too large; a page is never padded or moved.
#pragma once

#include <cstdint>

#include "ppm_header.h"
#include "raster_header.h"

namespace kzraster {

// The imageable box in points, measured from the lower left corner of the paper.
struct ImageableBox {
    double left = 0;
    double bottom = 0;
    double right = 0;
    double top = 0;
};

// Pixels cut from the start and end of every row, rows cut from the top and bottom.
struct CropWindow {
    uint32_t left = 0;
    uint32_t right = 0;
    uint32_t top = 0;
    uint32_t bottom = 0;
};

// The input page as read, in the layout of a raster header.
using PageGeometry = RasterPageHeader;

struct PageLayout {
    PageGeometry input;       // rows of input.bytesPerLine bytes, input.height of them
    RasterPageHeader output;  // what is written
    CropWindow crop;
    uint32_t rowOffset = 0;  // first byte of an input row that is written
};

enum class PageCheck {
    Fits,
    UnsupportedMaxval,  // only 255 (one byte per sample) and 65535 (two bytes)
    NegativeSize,
    TooLarge,  // bytes per row or per page beyond a signed 32-bit count
};

// Rounds half up into an unsigned 32-bit count; the whole part wraps modulo 2^32,
// and a value that is not finite gives 0.
uint32_t roundHalfUp(double value);

PageCheck layoutPage(const PpmPageHeader& page, const ImageableBox& box, int32_t resolution, PageLayout* layout);

}  // namespace kzraster
