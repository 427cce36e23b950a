// SPDX-License-Identifier: Apache-2.0
// A page of a raster stream as a PNG file, so that an administrator can look
// at what the printer would receive: 24-bit pages as 8 bits a sample, 48-bit
// pages as 16 bits a sample (their samples come most significant byte first,
// as in PPM, which is PNG's order too).
#pragma once

#include <string>

#include "raster_stream.h"

namespace kzraster {

// Empty when the page can be shown, else why not.
std::string previewProblem(const RasterPageHeader& header);

enum class PreviewStatus {
    Written,
    FileFailed,   // see *problem; the stream can still be read on
    RowsMissing,  // the stream ended inside the page: see the reader's problem()
};

// Reads the current page's rows from the reader into a new PNG file at path.
PreviewStatus writePngPreview(
    const std::string& path, const RasterPageHeader& header, RasterStreamReader& reader, std::string* problem);

}  // namespace kzraster
