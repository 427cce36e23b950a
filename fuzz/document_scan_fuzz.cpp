// A whole document spooled as the prefilter does it: the line reader, the
// document scan and the spool copy, then the options rendered from what the
// scan hands back. What must always hold: the spool file is the input byte for
// byte; the options fit one exec argument (at most 131071 characters); they
// are key=value pairs with one space between two pairs and no space, tab or
// line end inside a pair; no keyword appears twice in the list.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <unistd.h>

#include "document_scan.h"
#include "feature_list.h"
#include "fuzz_support.h"
#include "spool_input.h"

namespace {

char lineBuffer[kLineBufferSize];  // the driver's: a line, then the options

void checkOptions(const std::string& options) {
    kzfuzz::check(options.size() <= kOptionsBudget - 1, "options fit one exec argument",
                  std::to_string(options.size()) + " characters");
    kzfuzz::check(options.find_first_of("\t\r\n") == std::string::npos, "no tab or line end in the options");
    size_t start = 0;
    for (;;) {
        size_t end = options.find(' ', start);
        std::string pair = options.substr(start, end == std::string::npos ? std::string::npos : end - start);
        size_t equals = pair.find('=');
        kzfuzz::check(equals != std::string::npos && equals > 0 && equals + 1 < pair.size(),
                      "each pair is a keyword, \"=\" and a value", pair.substr(0, 80));
        if (end == std::string::npos) return;
        start = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int in = kzfuzz::memoryFile(data, size);
    int spoolFd = kzfuzz::memoryFile(nullptr, 0);
    kzfuzz::check(in >= 0 && spoolFd >= 0, "memfd for the input and the spool file");
    FILE* spool = fdopen(spoolFd, "wb+");
    kzfuzz::check(spool != nullptr, "a stream on the spool file");

    DocumentScan scan{};
    int spooled = spoolInput(in, spool, &scan, lineBuffer);
    FeatureList features = finishScan(&scan);
    kzfuzz::check(spooled == 0, "spooling a readable input succeeds");
    kzfuzz::check(std::fflush(spool) == 0, "the spool stream flushes");
    kzfuzz::check(kzfuzz::fileContent(spoolFd) == std::string(reinterpret_cast<const char*>(data), size),
                  "the spool file is the input byte for byte");
    std::fclose(spool);
    close(in);

    std::set<std::string> keys;
    for (FeatureEntry* e = features; e; e = e->next) {
        kzfuzz::check(e->key[0] != '\0', "no empty keyword");
        kzfuzz::check(keys.insert(e->key).second, "each keyword at most once", e->key);
    }
    if (countFeatures(features) > 0) {
        int32_t length = renderOptions(features, lineBuffer, sizeof lineBuffer);
        kzfuzz::check(length >= 0 && static_cast<size_t>(length) == std::strlen(lineBuffer),
                      "the returned length is the text's");
        if (length > 0) checkOptions(std::string(lineBuffer, static_cast<size_t>(length)));
    }
    releaseFeatures(features);
    return 0;
}
