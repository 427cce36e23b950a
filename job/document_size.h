// SPDX-License-Identifier: Apache-2.0
// The page size a PostScript document gives in its header comments, for
// fitting a document that never asks for a size itself: Ghostscript fits
// only the size a document asks for, while CUPS's pstops fits by these
// comments.
#pragma once

#include <string>

namespace kzjob {

struct DocumentSize {
    bool known = false;
    double widthPoints = 0;
    double lengthPoints = 0;
};

// From "%%DocumentMedia: name width length ..." in the header, else from
// "%%BoundingBox: 0 0 width length" (a box from the page's origin); sizes
// outside 1 to 14400 points are not taken.
DocumentSize headerPageSize(const std::string& path);

// Fixed PostScript that asks for the size, so that Ghostscript's fit-to-page
// takes it; only numbers of ours are written into it.
std::string pageSizeRequest(const DocumentSize& size);

}  // namespace kzjob
