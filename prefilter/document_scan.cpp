// SPDX-License-Identifier: Apache-2.0
#include "document_scan.h"

#include <cstring>

const CreatorEntry CreatorTable[3] = {
    {"OpenOffice.org", "1.0"},
    {"OpenOffice.org", "1.1"},
    {"StarSuite", "7"},
};

namespace {

constexpr char kCreator[] = "%%Creator:";
constexpr char kBeginFeature[] = "%%BeginFeature:";
constexpr char kPage[] = "%%Page:";
constexpr char kEndPageSetup[] = "%%EndPageSetup";
constexpr char kGsave[] = "gsave";

template <size_t N> bool beginsWith(const char* text, const char (&literal)[N])
{
    // The first byte settles most lines without a call.
    return text[0] == literal[0] && std::strncmp(text, literal, N - 1) == 0;
}

bool isSeparator(char c)
{
    return c == ' ' || c == '\t';
}

const char* skipSeparators(const char* p)
{
    while (isSeparator(*p))
        ++p;
    return p;
}

// Copies the word at p (at most kWordLength characters) into word and
// returns where the text goes on after it.
const char* readWord(const char* p, char (&word)[kWordLength + 1])
{
    int n = 0;
    while (n < kWordLength && *p && !isSeparator(*p))
        word[n++] = *p++;
    word[n] = '\0';
    return p;
}

bool matchesCreatorTable(const char* name, const char* version)
{
    bool matched = false;
    for (const CreatorEntry& row : CreatorTable) {
        if (std::strncmp(name, row.creatorName, std::strlen(row.creatorName)) == 0
            && std::strncmp(version, row.creatorVersion, std::strlen(row.creatorVersion)) == 0)
            matched = true;
    }
    return matched;
}

// Returns whether the scan goes on.
bool scanCreatorLine(DocumentScan* scan, const char* rest)
{
    char name[kWordLength + 1];
    char version[kWordLength + 1];
    const char* p = readWord(skipSeparators(rest), name);
    readWord(skipSeparators(p), version);
    if (matchesCreatorTable(name, version))
        scan->creatorMatched = true;
    return scan->creatorMatched;
}

void scanFeatureLine(DocumentScan* scan, const char* rest)
{
    const char* star = std::strchr(rest, '*');
    if (!star || star[1] == '\0')
        return;
    char key[kWordLength + 1];
    const char* p = readWord(star + 1, key);
    if (*p == '\0')
        return;
    p = skipSeparators(p);
    if (*p == '\0' || key[0] == '\0')
        return;
    char value[kWordLength + 1];
    readWord(p, value);
    // Out of memory the feature is left out; the job still prints.
    putFeature(&scan->features, key, value, static_cast<int32_t>(std::strlen(value) + 1));
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Before the first page only the comments count; after it, its end as well.
constexpr LineStarts kBeforePage = lineStartsOf("%");
constexpr LineStarts kAfterPage = lineStartsOf("%g0123456789");

}  // namespace

const LineStarts* scanLineStarts(const DocumentScan* scan)
{
    return scan->pageSeen ? &kAfterPage : &kBeforePage;
}

bool scanLine(DocumentScan* scan, const char* text)
{
    if (beginsWith(text, kCreator))
        return scanCreatorLine(scan, text + sizeof kCreator - 1);
    if (beginsWith(text, kBeginFeature)) {
        scanFeatureLine(scan, text + sizeof kBeginFeature - 1);
        return true;
    }
    if (!scan->pageSeen) {
        if (beginsWith(text, kPage))
            scan->pageSeen = true;
        return true;
    }
    return !(beginsWith(text, kEndPageSetup) || beginsWith(text, kGsave) || isDigit(text[0]));
}

FeatureList finishScan(DocumentScan* scan)
{
    FeatureList list = scan->features;
    scan->features = nullptr;
    if (scan->creatorMatched)
        return list;
    releaseFeatures(list);
    return nullptr;
}
