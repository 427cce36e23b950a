// The copies pdftopdf leaves to the printer. It makes collated copies itself
// and, for those it leaves (uncollated ones), writes
// "%%PDFTOPDFNumCopies : N" among the first comment lines of the PDF; the
// main filter then has Ghostscript render each page N times, as pstops has
// it do for PostScript.
#pragma once

#include <string>

namespace kzmain {

// From the first bytes of a document: N, or 1 when it is no PDF or holds no
// such line (or an N outside 1 to 9999, the scheduler's own limit).
int copiesFromPdfHeader(const std::string& head);

// The same for a file; 1 when it cannot be read.
int copiesLeftToThePrinter(const std::string& path);

}  // namespace kzmain
