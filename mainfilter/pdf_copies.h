// SPDX-License-Identifier: Apache-2.0
// The copies a PDF job leaves to the printer. pdftopdf makes collated copies
// itself and, for those it leaves (uncollated ones), writes
// "%%PDFTOPDFNumCopies : N" among the first comment lines of its output. A
// PDF without it comes straight from imagetopdf (a picture), which makes
// collated copies itself and leaves the others. The main filter then has
// Ghostscript render each page N times, as pstops has it do for PostScript.
#pragma once

#include <string>

namespace kzmain {

// What the job asks: its copies argument, and whether its options ask for collated copies.
struct JobCopies {
    std::string copies;
    bool collated;
};

// From the first bytes of a document: N from pdftopdf's line; for a PDF
// without one the job's copies, unless collated; else 1 (PostScript asks
// for its own copies). Numbers outside 1 to 9999, the scheduler's own
// limit, count as 1.
int copiesFromPdfHeader(const std::string& head, const JobCopies& job);

// The same for a file; 1 when it cannot be read.
int copiesLeftToThePrinter(const std::string& path, const JobCopies& job);

// The job's copies argument as a count: 1 unless it is 1 to 9999.
int copyCount(const std::string& copies);

// Whether the job's options ask for collated copies ("collate", "collate=true").
bool collatedCopies(const char* options);

}  // namespace kzmain
