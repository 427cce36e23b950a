// SPDX-License-Identifier: Apache-2.0
#include "page_writer.h"

#include <cstring>

#include "raster_header.h"

namespace kzapp {
namespace {

// Gray from red, green and blue with the Rec. 601 weights, in integers.
inline unsigned char luminance(const unsigned char* rgb)
{
    // The weights add up to 256 and 128 rounds, so white stays 255 (65408 >> 8) and pure red
    // becomes 77.
    return static_cast<unsigned char>((rgb[0] * 77u + rgb[1] * 150u + rgb[2] * 29u + 128u) >> 8);
}

// Writes three bytes per output pixel whatever the input format. The left crop is skipped through
// the start offset; the right crop is simply not read.
void convertRow(const PageWriter& writer, const unsigned char* pixels, unsigned char* out)
{
    const uint32_t first = writer.layout.crop.left;
    const uint32_t count = writer.layout.output.width;
    switch (writer.format) {
    case PixelFormat::Rgb:
        // The monochrome flag matters only here: the other two formats come out gray anyway.
        if (!writer.monochrome) {
            std::memcpy(out, pixels + 3 * static_cast<size_t>(first), 3 * static_cast<size_t>(count));
            return;
        }
        for (uint32_t x = 0; x < count; ++x) {
            unsigned char gray = luminance(pixels + 3 * static_cast<size_t>(first + x));
            out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = gray;
        }
        return;
    case PixelFormat::Gray:
        for (uint32_t x = 0; x < count; ++x)
            out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = pixels[first + x];
        return;
    // Black counts ink, so 0 becomes white (255) and 255 becomes 0.
    case PixelFormat::Black:
        for (uint32_t x = 0; x < count; ++x)
            out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = static_cast<unsigned char>(255 - pixels[first + x]);
        return;
    }
}

// A short or failed write sets failed for good; beginPage does not clear it either. Nothing more
// is sent after a gap, which would shift the rest of the stream.
bool send(PageWriter* writer, const void* bytes, size_t length)
{
    if (writer->failed)
        return false;
    if (papplDeviceWrite(writer->device, bytes, length) != static_cast<ssize_t>(length))
        writer->failed = true;
    return !writer->failed;
}

}  // namespace

bool beginPage(PageWriter* writer, uint32_t width, uint32_t height, int32_t resolution,
    const kzraster::ImageableBox& box, std::string* why)
{
    // The stream always carries 8-bit RGB, as ppmtokzraster writes it from a maxval of 255.
    kzraster::PpmPageHeader page;
    page.width = static_cast<int32_t>(width);
    page.height = static_cast<int32_t>(height);
    page.maxval = 255;
    // The range check must come first: the casts above do not preserve larger values, and the
    // short circuit keeps layoutPage from seeing them.
    if (width > INT32_MAX || height > INT32_MAX
        || kzraster::layoutPage(page, box, resolution, &writer->layout) != kzraster::PageCheck::Fits) {
        *why = "the page of " + std::to_string(width) + " x " + std::to_string(height) + " pixels is too large";
        return false;
    }
    writer->rowsSeen = 0;
    writer->row.resize(static_cast<size_t>(writer->layout.output.bytesPerLine));
    unsigned char header[kzraster::kRasterHeaderSize];
    kzraster::encodeRasterHeader(writer->layout.output, header);
    if (!send(writer, header, sizeof header)) {
        *why = "the printer does not take data";
        return false;
    }
    return true;
}

bool writeRow(PageWriter* writer, const unsigned char* pixels)
{
    const kzraster::PageLayout& layout = writer->layout;
    const uint32_t i = writer->rowsSeen;
    // Surplus rows are dropped uncounted, so endPage can only find too few.
    if (i >= layout.input.height)
        return !writer->failed;
    ++writer->rowsSeen;
    // Cropped rows are counted but not sent. With 100 rows, a top crop of 5 and a bottom crop of
    // 10, rows 0 to 4 and 90 to 99 are dropped and 85 go out.
    if (i < layout.crop.top || layout.input.height - i <= layout.crop.bottom || writer->row.empty())
        return !writer->failed;
    convertRow(*writer, pixels, writer->row.data());
    return send(writer, writer->row.data(), writer->row.size());
}

bool endPage(PageWriter* writer, std::string* why)
{
    // Tested before the row count, since a caller that stopped on a failed write also leaves rows
    // missing.
    if (writer->failed) {
        *why = "the printer does not take data";
        return false;
    }
    if (writer->rowsSeen != writer->layout.input.height) {
        *why = "the page ends after " + std::to_string(writer->rowsSeen) + " of "
            + std::to_string(writer->layout.input.height) + " rows";
        return false;
    }
    papplDeviceFlush(writer->device);
    return true;
}

}  // namespace kzapp
