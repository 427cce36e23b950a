// SPDX-License-Identifier: Apache-2.0
// Skip blank pages: which pages of the document carry marks, found by a
// first pass of Ghostscript's bbox device over the spooled file, so that the
// rendering pass prints only those (-sPageList).
#pragma once

#include <string>

#include "ghostscript_args.h"
#include "sandbox.h"

namespace kzmain {

struct MarkedPages {
    bool known = false;    // false: the pass failed; print every page
    int pages = 0;         // pages in the document
    std::string pageList;  // the marked ones, "1,3,4"; empty when none is
};

// Runs the bbox pass on request.inputPath (a file: the document is read
// twice), with the job's own folder as Ghostscript's TMPDIR, in the job's sandbox.
MarkedPages findMarkedPages(const std::string& ghostscript, const RenderRequest& request, const std::string& folder,
    const kzproc::Sandbox& sandbox);

// From the bbox device's report: one "%%BoundingBox: llx lly urx ury" line
// per page, "0 0 0 0" for a page without marks.
MarkedPages markedPagesFromReport(const std::string& report);

}  // namespace kzmain
