// SPDX-License-Identifier: Apache-2.0
#include "page_geometry.h"

#include <cmath>

namespace kzraster {
namespace {

// Works out from a page's header and the imageable box which pixels are kept and what the raster
// header says. layoutPage first turns away sizes whose byte counts would not fit, leaving the
// layout untouched. It then fills the input geometry, copies it to the output and cuts width and
// height independently. The byte counts and the landscape flag are derived a second time at the
// end, because the cut can change them.
constexpr double kPointsPerInch = 72.0;

// The landscape flag and the byte counts that follow from width and height.
void completeHeader(RasterPageHeader* h, int64_t bytesPerPixel)
{
    // The casts lose nothing: layoutPage has already held the page to INT32_MAX bytes, and cutting
    // only makes it smaller.
    h->bytesPerLine = static_cast<int32_t>(bytesPerPixel * h->width);
    h->bytesPerPage = static_cast<int32_t>(static_cast<int64_t>(h->bytesPerLine) * h->height);
    h->landscape = h->width > h->height ? 1 : 0;
}

// Cuts the excess of size over the imageable extent, the smaller half first.
void cut(uint32_t size, uint32_t extent, uint32_t* kept, uint32_t* first, uint32_t* last)
{
    // The outputs keep what the caller put there, the full size and zero cuts.
    if (extent >= size)
        return;
    // A size of 105 with an extent of 100 has an excess of 5, cut as 2 and 3.
    uint32_t excess = size - extent;
    *first = excess / 2;
    *last = excess - *first;
    *kept = extent;
}

}  // namespace

uint32_t roundHalfUp(double value)
{
    if (!std::isfinite(value))
        return 0;
    double whole = std::trunc(value);
    // Converting a double outside the range of uint32_t is undefined, so the value is wrapped
    // before the cast. A whole part of -1 becomes 4294967295.
    double wrapped = std::fmod(whole, 4294967296.0);
    if (wrapped < 0)
        wrapped += 4294967296.0;
    uint32_t n = static_cast<uint32_t>(wrapped);
    return value - whole >= 0.5 ? n + 1 : n;
}

PageCheck layoutPage(const PpmPageHeader& page, const ImageableBox& box, int32_t resolution, PageLayout* layout)
{
    if (page.maxval != 255 && page.maxval != 65535)
        return PageCheck::UnsupportedMaxval;
    if (page.width < 0 || page.height < 0)
        return PageCheck::NegativeSize;
    const int64_t bytesPerPixel = page.maxval == 255 ? 3 : 6;
    const int64_t bytesPerLine = bytesPerPixel * page.width;
    // The row is tested first, which keeps the product of two values below 2^31 within 64 bits.
    if (bytesPerLine > INT32_MAX || bytesPerLine * page.height > INT32_MAX)
        return PageCheck::TooLarge;

    PageGeometry& in = layout->input;
    in = PageGeometry{};
    in.width = static_cast<uint32_t>(page.width);
    in.height = static_cast<uint32_t>(page.height);
    in.bitsPerPixel = static_cast<int32_t>(bytesPerPixel * 8);
    in.resolutionX = resolution;
    in.resolutionY = resolution;
    completeHeader(&in, bytesPerPixel);

    RasterPageHeader& out = layout->output;
    out = in;
    CropWindow& crop = layout->crop;
    crop = CropWindow{};
    // A box 576 points wide at 600 dpi gives 576 * 600 / 72 = 4800 pixels.
    uint32_t imageWidth = roundHalfUp((box.right - box.left) * resolution / kPointsPerInch);
    uint32_t imageHeight = roundHalfUp((box.top - box.bottom) * resolution / kPointsPerInch);
    cut(in.width, imageWidth, &out.width, &crop.left, &crop.right);
    cut(in.height, imageHeight, &out.height, &crop.top, &crop.bottom);
    completeHeader(&out, bytesPerPixel);

    layout->rowOffset = static_cast<uint32_t>(crop.left * bytesPerPixel);
    return PageCheck::Fits;
}

}  // namespace kzraster
