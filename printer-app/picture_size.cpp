// SPDX-License-Identifier: Apache-2.0
#include "picture_size.h"

#include <cstring>

namespace kzapp {
namespace {

// Finds the pixel size in the first bytes of a PNG or JPEG. declaredPictureSize tells the two
// apart by their opening bytes: a PNG has its size at a fixed place, while for a JPEG jpegSize
// walks the segments up to the frame header. Reads stay within length, and data that is cut short
// gives false.
uint32_t bigEndian32(const unsigned char* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16)
        | (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

uint32_t bigEndian16(const unsigned char* p)
{
    return (static_cast<uint32_t>(p[0]) << 8) | p[1];
}

// The frame header (SOF0..SOF15 but DHT, JPG and DAC) holds the size; the
// segments before it are skipped by their lengths.
bool jpegSize(const unsigned char* bytes, size_t length, uint32_t* width, uint32_t* height)
{
    // Starts after the two-byte start marker, which the caller has checked.
    size_t at = 2;
    while (at + 4 <= length) {
        if (bytes[at] != 0xff)
            return false;
        const unsigned char marker = bytes[at + 1];
        if (marker == 0xff) {  // fill byte
            ++at;
            continue;
        }
        // These markers stand alone, with no length after them.
        if (marker == 0xd8 || (marker >= 0xd0 && marker <= 0xd7) || marker == 0x01) {
            at += 2;
            continue;
        }
        const uint32_t segment = bigEndian16(bytes + at + 2);
        const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frame) {
            // Nine bytes are needed: marker 2, length 2, precision 1, height 2, width 2.
            if (segment < 7 || at + 9 > length)
                return false;
            *height = bigEndian16(bytes + at + 5);
            *width = bigEndian16(bytes + at + 7);
            return true;
        }
        if (marker == 0xda || segment < 2)  // image data before any frame header
            return false;
        // The length counts its own two bytes but not the marker: 16 at offset 2 leads to 20.
        at += 2 + segment;
    }
    return false;
}

}  // namespace

bool declaredPictureSize(const unsigned char* bytes, size_t length, uint32_t* width, uint32_t* height)
{
    static const unsigned char png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // Signature 8, chunk length 4, IHDR 4, width 4 and height 4 make 24 bytes.
    if (length >= 24 && std::memcmp(bytes, png, sizeof png) == 0 && std::memcmp(bytes + 12, "IHDR", 4) == 0) {
        *width = bigEndian32(bytes + 16);
        *height = bigEndian32(bytes + 20);
        return true;
    }
    if (length >= 4 && bytes[0] == 0xff && bytes[1] == 0xd8)
        return jpegSize(bytes, length, width, height);
    return false;
}

}  // namespace kzapp
