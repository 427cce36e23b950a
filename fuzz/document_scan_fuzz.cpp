// SPDX-License-Identifier: Apache-2.0
// A whole document spooled as the prefilter does it: the line reader, the
// document scan and the spool copy, then the options rendered from what the
// scan hands back. What must always hold: the spool file is the input byte for
// byte; the options fit one exec argument (at most 131071 characters); they
// are the list's key=value pairs with one space between two pairs and no
// space, tab or line end inside a pair, and an entry is left out only when it
// would pass the budget; no keyword appears twice in the list; the scan
// ends with the same list as when it is shown every line that fetchLine
// delivers, one by one.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "document_scan.h"
#include "feature_list.h"
#include "fuzz_support.h"
#include "line_reader.h"
#include "line_splitter.h"
#include "spool_input.h"

namespace {

char lineBuffer[kLineBufferSize];  // the driver's: a line, then the options

// The options are the list's pairs, newest first, one space between two, as
// many as the budget holds: so no pair can hold a space of its own.
void checkOptions(const std::string& options, FeatureList features)
{
    kzfuzz::check(options.size() <= kOptionsBudget - 1, "options fit one exec argument",
        std::to_string(options.size()) + " characters");
    kzfuzz::check(options.find_first_of("\t\r\n") == std::string::npos, "no tab or line end in the options");
    std::vector<std::string> pairs;
    for (size_t start = 0; start < options.size();) {
        size_t end = std::min(options.find(' ', start), options.size());
        pairs.push_back(options.substr(start, end - start));
        start = end + 1;
        if (start == options.size())
            pairs.emplace_back();  // a space at the end
    }
    size_t taken = 0;
    size_t total = 0;
    for (FeatureEntry* e = features; e; e = e->next, ++taken) {
        const std::string pair = std::string(e->key) + "=" + e->value;
        total += pair.size() + 1;  // with its space, or the final NUL
        if (taken == pairs.size()) {
            kzfuzz::check(total > kOptionsBudget, "an entry left out although it fits", pair.substr(0, 80));
            return;
        }
        kzfuzz::check(pairs[taken] == pair, "each pair as the list holds it",
            pairs[taken].substr(0, 80) + " against " + pair.substr(0, 80));
    }
    kzfuzz::check(taken == pairs.size(), "no pair beyond the list's");
}

// The scan as plainly defined: every line that fetchLine delivers, made into
// its text, until the scan ends. Returns the list as key=value texts.
std::vector<std::string> referenceScan(const uint8_t* data, size_t size)
{
    int in = kzfuzz::memoryFile(data, size);
    kzfuzz::check(in >= 0, "memfd for the input");
    DocumentScan scan{};
    int count;
    while ((count = fetchLine(in, lineBuffer, kLineLimit)) > 0) {
        makeLineText(lineBuffer, count);
        if (!scanLine(&scan, lineBuffer))
            break;
    }
    while (fetchLine(in, lineBuffer, kLineLimit) > 0) { }  // the reader holds nothing for the next run
    close(in);
    std::vector<std::string> pairs;
    FeatureList features = finishScan(&scan);
    for (FeatureEntry* e = features; e; e = e->next)
        pairs.push_back(std::string(e->key) + "=" + std::string(e->value, static_cast<size_t>(e->valueSize)));
    releaseFeatures(features);
    return pairs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int in = kzfuzz::memoryFile(data, size);
    int spoolFd = kzfuzz::memoryFile(nullptr, 0);
    kzfuzz::check(in >= 0 && spoolFd >= 0, "memfd for the input and the spool file");
    FILE* spool = fdopen(spoolFd, "wb+");
    kzfuzz::check(spool != nullptr, "a stream on the spool file");

    DocumentScan scan{};
    int spooled = spoolInput(in, spool, &scan, lineBuffer, kzproc::CancelTest(), nullptr);
    FeatureList features = finishScan(&scan);
    kzfuzz::check(spooled == 0, "spooling a readable input succeeds");
    kzfuzz::check(std::fflush(spool) == 0, "the spool stream flushes");
    kzfuzz::check(kzfuzz::fileContent(spoolFd) == std::string(reinterpret_cast<const char*>(data), size),
        "the spool file is the input byte for byte");
    std::fclose(spool);
    close(in);

    std::vector<std::string> pairs;
    for (FeatureEntry* e = features; e; e = e->next)
        pairs.push_back(std::string(e->key) + "=" + std::string(e->value, static_cast<size_t>(e->valueSize)));
    kzfuzz::check(pairs == referenceScan(data, size), "the same list as a scan of every line");

    std::set<std::string> keys;
    for (FeatureEntry* e = features; e; e = e->next) {
        kzfuzz::check(e->key[0] != '\0', "no empty keyword");
        kzfuzz::check(keys.insert(e->key).second, "each keyword at most once", e->key);
    }
    if (countFeatures(features) > 0) {
        int32_t length = renderOptions(features, lineBuffer, sizeof lineBuffer);
        kzfuzz::check(
            length >= 0 && static_cast<size_t>(length) == std::strlen(lineBuffer), "the returned length is the text's");
        checkOptions(std::string(lineBuffer, static_cast<size_t>(length)), features);
    }
    releaseFeatures(features);
    return 0;
}
