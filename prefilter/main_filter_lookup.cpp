// SPDX-License-Identifier: Apache-2.0
#include "main_filter.h"

#include <cstring>

namespace {

constexpr char kKeyword[] = "*KVMainFilter";
constexpr size_t kKeywordLength = sizeof kKeyword - 1;
constexpr int kCtrlZ = 0x1a;  // libcups drops it wherever it stands

// Where the reading stands in the current line of the PPD. The lines are
// cut as libcups cuts them: CR, LF and CR LF end a line, but not inside a
// quoted value, which may run over several lines. A double quote opens or
// closes a value only after the line's colon, and never in a comment ("*%").
struct PpdLine {
    size_t column;
    bool keywordLine;  // so far the line is the keyword, then ':' or a blank
    bool comment;
    bool colonSeen;
    bool quoted;
};

bool isLineEnd(int c)
{
    return c == '\r' || c == '\n';
}

// Takes one more character of the line. Returns true at the colon that
// follows the keyword: the main filter's value comes next.
bool takeCharacter(PpdLine* line, int c)
{
    if (line->column == 1 && c == '%' && line->keywordLine)
        line->comment = true;
    if (line->column < kKeywordLength)
        line->keywordLine = line->keywordLine && c == kKeyword[line->column];
    else if (line->column == kKeywordLength)
        line->keywordLine = line->keywordLine && (c == ':' || c == ' ' || c == '\t');
    ++line->column;
    if (c == ':' && !line->comment) {
        if (!line->colonSeen && line->keywordLine)
            return true;
        line->colonSeen = true;
    }
    if (c == '"' && line->colonSeen)
        line->quoted = !line->quoted;
    return false;
}

// The value is the text between the first double quote after the colon and
// the next one; a value left open ends with its line. A path that does not
// fit or holds a NUL would run as another program than the PPD names.
int readQuotedValue(FILE* ppd, char* path, size_t pathSize, const KzLog* log)
{
    int c;
    while ((c = std::getc(ppd)) != EOF && c != '"') {
        if (isLineEnd(c))
            return 0;
    }
    size_t length = 0;
    while ((c = std::getc(ppd)) != EOF && c != '"' && !isLineEnd(c)) {
        if (c == kCtrlZ)
            continue;
        if (c == '\0') {
            kzLogf(log, KZ_LOG_ERROR, "kzprefilter the main filter path in the PPD holds a NUL byte.");
            return -1;
        }
        if (length + 1 >= pathSize) {
            kzLogf(log, KZ_LOG_ERROR, "kzprefilter the main filter path in the PPD is longer than %zu bytes.",
                pathSize - 1);
            return -1;
        }
        path[length++] = static_cast<char>(c);
    }
    path[length] = '\0';
    return 0;
}

}  // namespace

int findMainFilter(FILE* ppd, char* path, size_t pathSize, const KzLog* log)
{
    if (pathSize == 0)
        return -1;
    path[0] = '\0';
    PpdLine line{0, true, false, false, false};
    int c;
    while ((c = std::getc(ppd)) != EOF) {
        if (c == kCtrlZ)
            continue;
        if (isLineEnd(c) && !line.quoted) {
            line = PpdLine{0, true, false, false, false};
            continue;
        }
        if (takeCharacter(&line, c)) {
            int result = readQuotedValue(ppd, path, pathSize, log);
            if (result != 0)
                path[0] = '\0';
            return result;
        }
    }
    kzLogf(log, KZ_LOG_ERROR, "kzprefilter do not found key(%s) or value.", kKeyword + 1);
    return -1;
}
