#include "main_filter.h"

#include <cstring>

namespace {

constexpr char kKeyword[] = "KVMainFilter";
constexpr size_t kPpdLineSize = 1024;

// The value is the text between the first double quote and the next one. A
// value left open runs to the end of the line, without its CR or LF.
void copyQuotedValue(const char* text, char* path, size_t pathSize)
{
    path[0] = '\0';
    const char* open = std::strchr(text, '"');
    if (!open)
        return;
    const char* start = open + 1;
    size_t length = std::strcspn(start, "\"\r\n");
    if (length >= pathSize)
        length = pathSize - 1;
    std::memcpy(path, start, length);
    path[length] = '\0';
}

}  // namespace

int findMainFilter(FILE* ppd, char* path, size_t pathSize)
{
    if (pathSize == 0)
        return -1;
    path[0] = '\0';
    char line[kPpdLineSize];
    // A line longer than the buffer comes in pieces, and each piece is tested as a line.
    while (std::fgets(line, sizeof line, ppd)) {
        if (line[0] == '*' && std::strncmp(line + 1, kKeyword, sizeof kKeyword - 1) == 0) {
            copyQuotedValue(line + 1 + sizeof kKeyword - 1, path, pathSize);
            return 0;
        }
    }
    std::fprintf(stderr, "ERROR: kzprefilter do not found key(%s) or value.\n", kKeyword);
    return -1;
}
