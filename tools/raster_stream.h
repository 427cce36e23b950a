// SPDX-License-Identifier: Apache-2.0
// Reads a raster stream page by page and checks its structure: every header
// must be whole and consistent, and be followed by exactly height rows of
// bytesPerLine bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "raster_header.h"

namespace kzraster {

enum class StreamStatus {
    Page,    // a page header was read; its rows follow
    End,     // the stream ended cleanly after the last page
    Broken,  // see problem()
};

class RasterStreamReader {
public:
    explicit RasterStreamReader(FILE* in) : in_(in), chunk_(1 << 16) { }

    // Reads the next page's header, skipping any rows of the current page not read yet.
    StreamStatus nextPage(RasterPageHeader* header);
    // Reads the current page's next row, header.bytesPerLine bytes; false when it is missing.
    bool readRow(unsigned char* row);

    int32_t pageNumber() const { return pageNumber_; }
    const std::string& problem() const { return problem_; }

private:
    bool skipRows();
    StreamStatus broken(const std::string& what);

    FILE* in_;
    RasterPageHeader header_;
    int32_t pageNumber_ = 0;
    uint32_t rowsLeft_ = 0;
    std::string problem_;
    std::vector<unsigned char> chunk_;  // rows skipped pass through here
};

}  // namespace kzraster
