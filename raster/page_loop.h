// Converts a stream of PPM pages into the printer's raster stream.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include <cups/ppd.h>

namespace kzraster {

// One input row; reused from page to page and replaced only by a longer one.
struct RowBuffer {
    std::unique_ptr<unsigned char[]> bytes;
    uint32_t capacity = 0;
};

// Reads pages from inFd until no further page header follows, fitting each to
// the imageable box of size at resolution dots per inch, and writes header and
// rows to out, flushed after every page. Returns the exit status: 0 when every
// page went out whole, 1 after a failure (reported with one "ERROR: " line).
int convertPages(int inFd, FILE* out, const ppd_size_t& size, int32_t resolution, RowBuffer* rows);

}  // namespace kzraster
