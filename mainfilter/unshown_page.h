// SPDX-License-Identifier: Apache-2.0
// A PostScript document in which pstops found no page: pstops then ends it
// with a trailer that says "%%Pages: 0". Such a document may hold a drawing
// that is never shown (an EPS figure), or nothing (a document without pages
// printed with number-up, for which pstops has turned showpage off as for a
// figure). Only a drawn page is shown after the document.
#pragma once

#include <string>

namespace kzmain {

// Whether the file's trailer, in its last few KiB, says "%%Pages: 0".
bool endsWithoutPages(const std::string& path);

// The same for the end of a document.
bool tailSaysNoPages(const std::string& tail);

}  // namespace kzmain
