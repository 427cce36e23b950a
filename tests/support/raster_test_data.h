// SPDX-License-Identifier: Apache-2.0
// Builders for PPM input pages and the raster output expected from them.
#pragma once

#include <cstdint>
#include <string>

namespace kztest {

// A raw PPM page: header "P6\n<w> <h>\n<maxval>\n" and pixel bytes of a pattern
// that differs by seed, one byte per sample below maxval 256 and two from 256 up.
inline std::string ppmPixels(int w, int h, int maxval, int seed)
{
    size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * 3 * (maxval < 256 ? 1 : 2);
    std::string pixels(bytes, '\0');
    for (size_t i = 0; i < bytes; ++i)
        pixels[i] = static_cast<char>((i * 7 + static_cast<size_t>(seed)) % 251);
    return pixels;
}

inline std::string ppmHeader(int w, int h, int maxval)
{
    return "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n" + std::to_string(maxval) + "\n";
}

inline std::string ppmPage(int w, int h, int maxval, int seed)
{
    return ppmHeader(w, h, maxval) + ppmPixels(w, h, maxval, seed);
}

inline void appendWord(std::string* out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The 44-byte header the printer expects for a page of w x h pixels.
inline std::string rasterHeader(uint32_t w, uint32_t h, int bytesPerPixel, int resolution)
{
    std::string out;
    const uint32_t bytesPerLine = w * static_cast<uint32_t>(bytesPerPixel);
    const uint32_t words[11] = {w, h, static_cast<uint32_t>(bytesPerPixel * 8), bytesPerLine, bytesPerLine * h,
        static_cast<uint32_t>(resolution), static_cast<uint32_t>(resolution), w > h ? 1u : 0u, 0, 1, 0};
    for (uint32_t word : words)
        appendWord(&out, word);
    return out;
}

// Header and rows of a page cut from the pixels of a w x h input page.
inline std::string rasterPage(
    const std::string& pixels, int w, int bytesPerPixel, int left, int top, int outW, int outH, int resolution)
{
    std::string out = rasterHeader(static_cast<uint32_t>(outW), static_cast<uint32_t>(outH), bytesPerPixel, resolution);
    const size_t inLine = static_cast<size_t>(w) * static_cast<size_t>(bytesPerPixel);
    for (int row = top; row < top + outH; ++row)
        out += pixels.substr(
            static_cast<size_t>(row) * inLine + static_cast<size_t>(left) * static_cast<size_t>(bytesPerPixel),
            static_cast<size_t>(outW) * static_cast<size_t>(bytesPerPixel));
    return out;
}

}  // namespace kztest
