// A whole PPD text through the main-filter lookup, as the prefilter reads it.
// What must always hold: no crash; the path fits its buffer; it holds no
// double quote or line end and is a piece of the PPD text; a smaller buffer
// gives the start of the same path; no path is found only when no line begins
// with "*KVMainFilter", and then with exactly one "ERROR: " line.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "error_lines.h"
#include "fuzz_support.h"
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
    kzfuzz::CapturedStderr err;
    int result = findMainFilter(ppd, path, pathSize);
    std::string messages = err.finish();
    std::fclose(ppd);
    size_t length = strnlen(path, sizeof path);
    kzfuzz::check(
        length < pathSize, "the path fits its buffer", std::to_string(length) + " of " + std::to_string(pathSize));
    return {result, std::string(path, length), messages};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const Lookup full = lookUp(data, size, 1024);
    kzfuzz::check(full.result == 0 || full.result == -1, "result 0 or -1");
    kzfuzz::check(full.path.find_first_of("\"\r\n") == std::string::npos, "no quote or line end in the path");
    kzfuzz::check(text.find(full.path) != std::string::npos, "the path is a piece of the PPD");
    if (full.result == 0) {
        kzfuzz::check(full.messages.empty(), "no message for a matching line", full.messages);
    } else {
        kzfuzz::check(full.path.empty(), "no path without a matching line");
        kzfuzz::check(text.rfind("*KVMainFilter", 0) != 0 && text.find("\n*KVMainFilter") == std::string::npos,
            "a line beginning with the keyword is found");
        kzfuzz::check(kztest::isOneErrorLine(full.messages), "one ERROR line without a match", full.messages);
    }

    const Lookup small = lookUp(data, size, 8);
    kzfuzz::check(small.result == full.result, "the buffer size does not change the answer");
    kzfuzz::check(full.path.compare(0, small.path.size(), small.path) == 0
            && small.path.size() == std::min<size_t>(full.path.size(), 7),
        "a smaller buffer holds the start of the path", small.path);
    return 0;
}
