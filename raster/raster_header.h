// SPDX-License-Identifier: Apache-2.0
// The printer's raster stream: per page a 44-byte header of eleven
// little-endian 32-bit words, then `height` rows of `bytesPerLine` bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kzraster {

constexpr size_t kRasterHeaderSize = 44;

struct RasterPageHeader {
    uint32_t width = 0;   // pixels in each row
    uint32_t height = 0;  // rows
    int32_t bitsPerPixel = 0;
    int32_t bytesPerLine = 0;
    int32_t bytesPerPage = 0;
    int32_t resolutionX = 0;  // dots per inch
    int32_t resolutionY = 0;
    uint32_t landscape = 0;             // 1 if width > height
    uint32_t constants[3] = {0, 1, 0};  // fixed words the printer expects
};

void encodeRasterHeader(const RasterPageHeader& header, unsigned char out[kRasterHeaderSize]);
RasterPageHeader decodeRasterHeader(const unsigned char in[kRasterHeaderSize]);

}  // namespace kzraster
