// SPDX-License-Identifier: Apache-2.0
// A whole PPD text through the main-filter lookup, as the prefilter reads it.
// What must always hold: no crash; the path fits its buffer; it holds no
// double quote, line end or Ctrl-Z and is a piece of the PPD text (without
// its Ctrl-Zs); every refusal is exactly one "ERROR: " line and leaves the
// path empty; a smaller buffer gives the same path or refuses it whole.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "error_lines.h"
#include "fuzz_support.h"
#include "log_capture.h"
#include "main_filter.h"

namespace {

struct Lookup {
    int result;
    std::string path;
    std::string messages;
};

Lookup lookUp(const uint8_t* data, size_t size, size_t pathSize)
{
    int fd = kzfuzz::memoryFile(data, size);
    kzfuzz::check(fd >= 0, "memfd for the PPD");
    FILE* ppd = fdopen(fd, "r");
    kzfuzz::check(ppd != nullptr, "a stream on the PPD");
    char path[1024];
    std::memset(path, 'X', sizeof path);  // no stale NUL to lean on
    kztest::LogCapture log;
    int result = findMainFilter(ppd, path, pathSize, log.sink());
    std::string messages = log.text();
    std::fclose(ppd);
    size_t length = strnlen(path, sizeof path);
    kzfuzz::check(
        length < pathSize, "the path fits its buffer", std::to_string(length) + " of " + std::to_string(pathSize));
    return {result, std::string(path, length), messages};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    text.erase(std::remove(text.begin(), text.end(), '\x1a'), text.end());
    const Lookup full = lookUp(data, size, 1024);
    kzfuzz::check(full.result == 0 || full.result == -1, "result 0 or -1");
    kzfuzz::check(
        full.path.find_first_of("\"\r\n\x1a") == std::string::npos, "no quote, line end or Ctrl-Z in the path");
    kzfuzz::check(text.find(full.path) != std::string::npos, "the path is a piece of the PPD");
    if (full.result == 0) {
        kzfuzz::check(full.messages.empty(), "no message for a matching line", full.messages);
    } else {
        kzfuzz::check(full.path.empty(), "no path when refused");
        kzfuzz::check(kztest::isOneErrorLine(full.messages), "one ERROR line when refused", full.messages);
    }

    const Lookup small = lookUp(data, size, 8);
    if (full.result == 0 && full.path.size() <= 7) {
        kzfuzz::check(small.result == 0 && small.path == full.path, "a path that fits is the same", small.path);
    } else {
        kzfuzz::check(small.result == -1 && small.path.empty(), "a path that does not fit is refused", small.path);
        kzfuzz::check(
            kztest::isOneErrorLine(small.messages), "one ERROR line for a path that does not fit", small.messages);
    }
    return 0;
}
