// The copies a PDF job leaves to the printer. pdftopdf makes collated copies
// itself and, for those it leaves (uncollated ones), writes
// "%%PDFTOPDFNumCopies : N" among the first comment lines of its output; a
// PDF without it (imagetopdf's, straight from a picture) leaves the job's
// copies, as pdftops reads them. The main filter then has Ghostscript render
// each page N times, as pstops has it do for PostScript.
#pragma once

#include <string>

namespace kzmain {

// From the first bytes of a document and the job's copies argument: N from
// pdftopdf's line, else the job's copies for a PDF, else 1 (PostScript asks
// for its own copies). Numbers outside 1 to 9999, the scheduler's own
// limit, count as 1.
int copiesFromPdfHeader(const std::string& head, const std::string& jobCopies);

// The same for a file; 1 when it cannot be read.
int copiesLeftToThePrinter(const std::string& path, const std::string& jobCopies);

}  // namespace kzmain
