// SPDX-License-Identifier: Apache-2.0
// The scan of a PostScript document's leading structure comments: the creator
// line decides whether the document's feature comments become the job options.
#pragma once

#include "feature_list.h"
#include "line_splitter.h"

struct CreatorEntry {
    const char* creatorName;     // prefix of the creator line's first word
    const char* creatorVersion;  // prefix of its second word
};

// The office suites whose documents carry their printer features only as
// feature comments.
extern const CreatorEntry CreatorTable[3];

struct DocumentScan {
    FeatureList features;
    bool creatorMatched;
    bool pageSeen;
};

// Words are cut after this many characters; the rest starts the next word.
constexpr int kWordLength = 255;

// Looks at the text of one line (without its CR or LF) and answers whether
// the scan goes on. Once it has answered false it is given no further line.
bool scanLine(DocumentScan* scan, const char* text);

// The first bytes of the lines that scanLine may act on in the scan's
// present state: any other line leaves the scan as it is.
const LineStarts* scanLineStarts(const DocumentScan* scan);

// Hands back the collected features when a creator line matched the
// CreatorTable, and releases them and gives nullptr otherwise.
FeatureList finishScan(DocumentScan* scan);
