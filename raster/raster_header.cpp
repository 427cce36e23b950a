// SPDX-License-Identifier: Apache-2.0
#include "raster_header.h"

namespace kzraster {
namespace {

// Turns a page header into its 44 stream bytes and back. Both directions move each word through a
// pair of helpers that shift single bytes, so neither the host's byte order nor the padding of the
// struct reaches the stream. The field order is written down twice, as a word table for encoding
// and as byte offsets for decoding, and the two must change together.
void putWord(unsigned char* out, uint32_t value)
{
    out[0] = static_cast<unsigned char>(value);
    out[1] = static_cast<unsigned char>(value >> 8);
    out[2] = static_cast<unsigned char>(value >> 16);
    out[3] = static_cast<unsigned char>(value >> 24);
}

uint32_t getWord(const unsigned char* in)
{
    // Each byte is widened before its shift: as a promoted int, a top byte of 0x80 or more shifted
    // by 24 would not fit.
    return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 | static_cast<uint32_t>(in[2]) << 16
        | static_cast<uint32_t>(in[3]) << 24;
}

}  // namespace

void encodeRasterHeader(const RasterPageHeader& header, unsigned char out[kRasterHeaderSize])
{
    const uint32_t words[11] = {
        header.width,
        header.height,
        static_cast<uint32_t>(header.bitsPerPixel),
        static_cast<uint32_t>(header.bytesPerLine),
        static_cast<uint32_t>(header.bytesPerPage),
        static_cast<uint32_t>(header.resolutionX),
        static_cast<uint32_t>(header.resolutionY),
        header.landscape,
        header.constants[0],
        header.constants[1],
        header.constants[2],
    };
    for (size_t i = 0; i < 11; ++i)
        putWord(out + 4 * i, words[i]);
}

RasterPageHeader decodeRasterHeader(const unsigned char in[kRasterHeaderSize])
{
    RasterPageHeader h;
    h.width = getWord(in);
    h.height = getWord(in + 4);
    h.bitsPerPixel = static_cast<int32_t>(getWord(in + 8));
    h.bytesPerLine = static_cast<int32_t>(getWord(in + 12));
    h.bytesPerPage = static_cast<int32_t>(getWord(in + 16));
    h.resolutionX = static_cast<int32_t>(getWord(in + 20));
    h.resolutionY = static_cast<int32_t>(getWord(in + 24));
    h.landscape = getWord(in + 28);
    // Words 8 to 10 start at byte 32 and are taken as found, not compared with the expected
    // values.
    for (size_t i = 0; i < 3; ++i)
        h.constants[i] = getWord(in + 32 + 4 * i);
    return h;
}

}  // namespace kzraster
