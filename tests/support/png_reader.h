// SPDX-License-Identifier: Apache-2.0
// A PNG picture read back with libpng, for the tests of the previews.
#pragma once

#include <cstdint>
#include <string>

namespace kztest {

struct Picture {
    bool read = false;  // false: no such file, or not a PNG picture
    uint32_t width = 0, height = 0;
    int bitDepth = 0, colorType = 0;  // libpng's PNG_COLOR_TYPE_...
    uint32_t pixelsPerMetreX = 0, pixelsPerMetreY = 0;
    std::string rows;  // all rows, as stored
};

Picture readPng(const std::string& path);

}  // namespace kztest
