// SPDX-License-Identifier: Apache-2.0
#include "line_splitter.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kLongestSkipPause = 63;

// Each search runs once per terminator found, so every byte is looked at about twice in all.
int findNext(const LineSplitter* lines, char terminator, int* cached)
{
    if (*cached < lines->position) {
        const char* start = lines->data + lines->position;
        const void* hit = std::memchr(start, terminator, static_cast<size_t>(lines->size - lines->position));
        *cached = hit ? static_cast<int>(static_cast<const char*>(hit) - lines->data) : lines->size;
    }
    return *cached;
}

int nextTerminator(LineSplitter* lines)
{
    return std::min(findNext(lines, '\r', &lines->nextCr), findNext(lines, '\n', &lines->nextLf));
}

// Takes the next bytes of the carried line. Returns its text once a
// terminator or the limit ends it, if its text is asked for; else nullptr.
const char* continueCarriedLine(LineSplitter* lines)
{
    int room = kLineLimit - lines->carryLength;
    int available = lines->size - lines->position;
    int take = std::min(room, available);
    int terminator = nextTerminator(lines);
    bool terminated = terminator < lines->position + take;
    if (terminated)
        take = terminator - lines->position + 1;
    if (lines->carryWanted)
        std::memcpy(lines->carry + lines->carryLength, lines->data + lines->position, static_cast<size_t>(take));
    lines->carryLength += take;
    lines->position += take;
    if (!terminated && lines->carryLength < kLineLimit)
        return nullptr;
    return lastLineText(lines);
}

// The last terminator in [from, until), or -1. The forward search that is
// kept anyway tells at once when there is none.
int lastTerminator(LineSplitter* lines, char terminator, int* cached, int from, int until)
{
    if (findNext(lines, terminator, cached) >= until)
        return -1;
    const char* base = lines->data;
    const void* hit = memrchr(base + from, terminator, static_cast<size_t>(until - from));
    return static_cast<int>(static_cast<const char*>(hit) - base);
}

// From an unwanted line, moves to the start of the line that holds the next
// occurrence of the one byte asked for (or the end of the block): no line in
// between can begin with it, and one search passes them all. That line
// follows the last terminator before it; pieces of a line without any are
// left to be cut one by one.
void skipToWantedByte(LineSplitter* lines, char only)
{
    int from = lines->position;
    const char* base = lines->data;
    const void* hit = std::memchr(base + from + 1, only, static_cast<size_t>(lines->size - from - 1));
    int until = hit ? static_cast<int>(static_cast<const char*>(hit) - base) : lines->size;
    int last = std::max(lastTerminator(lines, '\r', &lines->nextCr, from, until),
        lastTerminator(lines, '\n', &lines->nextLf, from, until));
    lines->position = last >= 0 ? last + 1 : from;
}

}  // namespace

void startLines(LineSplitter* lines, char* lineBuffer)
{
    *lines = LineSplitter{lineBuffer, 0, false, nullptr, 0, 0, 0, 0, -1, 0, 0, 0};
}

void splitBlock(LineSplitter* lines, char* data, int size)
{
    lines->data = data;
    lines->size = size;
    lines->position = 0;
    lines->nextCr = -1;
    lines->nextLf = -1;
    lines->hidden = -1;
}

const char* nextLineText(LineSplitter* lines, const LineStarts* starts)
{
    if (lines->hidden >= 0) {
        lines->data[lines->hidden] = lines->hiddenByte;
        lines->hidden = -1;
    }
    bool skipped = false;
    while (lines->position < lines->size) {
        if (lines->carryLength > 0) {
            if (const char* text = continueCarriedLine(lines))
                return text;
            continue;
        }
        char* start = lines->data + lines->position;
        bool wanted = starts->byte[static_cast<unsigned char>(*start)];
        // The line where a skip ends is taken one by one, so that each skip makes
        // progress. Where the byte asked for stands inside most lines, skips pass
        // nothing, and they are tried ever more rarely.
        if (!wanted && starts->only >= 0 && !skipped && lines->skipWait-- == 0) {
            int from = lines->position;
            skipToWantedByte(lines, static_cast<char>(starts->only));
            lines->skipPause = lines->position == from ? std::min(2 * lines->skipPause + 1, kLongestSkipPause) : 0;
            lines->skipWait = lines->skipPause;
            skipped = true;
            continue;
        }
        skipped = false;
        int available = lines->size - lines->position;
        int terminator = nextTerminator(lines);
        if (terminator < lines->position + std::min(available, kLineLimit)) {
            lines->position = terminator + 1;
            if (!wanted)
                continue;
            lines->data[terminator] = '\0';
            return start;
        }
        if (available >= kLineLimit) {
            // A piece cut at the limit: its NUL hides the next piece's first byte until the next call.
            lines->position += kLineLimit;
            if (!wanted)
                continue;
            lines->hidden = lines->position;
            lines->hiddenByte = lines->data[lines->position];
            lines->data[lines->position] = '\0';
            return start;
        }
        lines->carryWanted = wanted;
        return continueCarriedLine(lines);
    }
    return nullptr;
}

const char* lastLineText(LineSplitter* lines)
{
    int length = lines->carryLength;
    lines->carryLength = 0;
    if (length == 0 || !lines->carryWanted)
        return nullptr;
    makeLineText(lines->carry, length);
    return lines->carry;
}

void makeLineText(char* line, int count)
{
    if (count > 0 && (line[count - 1] == '\n' || line[count - 1] == '\r'))
        line[count - 1] = '\0';
    else
        line[count] = '\0';
}
