// SPDX-License-Identifier: Apache-2.0
// Skip blank pages: which pages of the document carry marks, found by a
// first pass of Ghostscript's bbox device over the spooled file, so that the
// rendering pass prints only those (-sPageList).
#pragma once

#include <string>
#include <vector>

#include "ghostscript_args.h"

namespace kzmain {

struct MarkedPages {
    bool known = false;    // false: the pass failed; print every page
    int pages = 0;         // pages in the document
    std::string pageList;  // the marked ones, "1,3,4"; empty when none is
};

// The pass's arguments: the rendering's, to the bbox device, which reports
// on standard error.
std::vector<std::string> bboxArguments(const std::string& ghostscript, const RenderRequest& request);

// Far more than the bbox device writes for the longest job (some 80 bytes a
// page), and a bound on what a document writing to %stderr costs us.
constexpr size_t kMostReportBytes = 16 << 20;

// From the bbox device's report: one "%%BoundingBox: llx lly urx ury" line
// per page, "0 0 0 0" for a page without marks.
MarkedPages markedPagesFromReport(const std::string& report);

}  // namespace kzmain
