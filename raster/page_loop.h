// SPDX-License-Identifier: Apache-2.0
// Converts a stream of PPM pages into the printer's raster stream.
#pragma once

#include <cstdint>

#include "byte_sink.h"
#include "kzsettings.h"
#include "page_geometry.h"
#include "row_copy.h"

namespace kzraster {

// Reads pages from inFd until no further page header follows, fitting each to
// the imageable box at resolution dots per inch, and writes header and rows
// to out, each page whole before the next is read and then reported to log
// for the scheduler. Returns the exit status: 0 when every page went out
// whole (and their number in pagesDone, if given), 1 after a failure
// (reported to log with one error message).
int convertPages(int inFd, ByteSink* out, const ImageableBox& box, int32_t resolution, RowBuffer* rows,
    const KzLog* log, int32_t* pagesDone = nullptr);

}  // namespace kzraster
