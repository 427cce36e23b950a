// SPDX-License-Identifier: Apache-2.0
// The pixel size a PNG or JPEG file declares, read from its first bytes
// without decoding anything: enough to refuse a picture far larger than any
// page can use before its pixels are unpacked.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kzapp {

// True with *width and *height when bytes start a PNG (its IHDR) or a JPEG
// whose frame header lies within them.
bool declaredPictureSize(const unsigned char* bytes, size_t length, uint32_t* width, uint32_t* height);

}  // namespace kzapp
