// SPDX-License-Identifier: Apache-2.0
// Cuts the lines of the input out of the blocks that the line reader hands
// over, where they stand: the same lines that fetchLine with the driver's
// limit delivers. Only those that begin with a byte the caller asks for are
// made into the text the document scan sees; the others are passed over, and
// only the start of a line that goes on in the next block is ever copied.
#pragma once

// The longest line delivered; a longer one comes in pieces of this size.
constexpr int kLineLimit = 262143;

// The first bytes of the lines whose texts are asked for.
struct LineStarts {
    bool byte[256];  // indexed by the byte read as unsigned char
    int only;        // the one byte asked for, when there is just one; else -1
};

constexpr LineStarts lineStartsOf(const char* firstBytes)
{
    LineStarts starts{{}, firstBytes[0] != '\0' && firstBytes[1] == '\0' ? firstBytes[0] : -1};
    for (const char* c = firstBytes; *c; ++c)
        starts.byte[static_cast<unsigned char>(*c)] = true;
    return starts;
}

struct LineSplitter {
    char* carry;       // a line begun in an earlier block (the driver's line buffer)
    int carryLength;   // its bytes so far; 0 when none
    bool carryWanted;  // whether its text is asked for; else its bytes are only counted
    char* data;        // the current block
    int size;
    int position;  // where the next line begins
    int nextCr;    // where the next CR and LF stand (size when nowhere); stale when before position
    int nextLf;
    int hidden;  // a byte that a NUL behind a piece hides; -1 when none
    char hiddenByte;
    int skipWait;   // lines to take one by one before a skip is tried again
    int skipPause;  // the wait after a skip that passed no line; grows while skips fail
};

// Starts on lineBuffer (kLineLimit + 1 bytes), which keeps a line that runs
// from one block into the next.
void startLines(LineSplitter* lines, char* lineBuffer);

// Hands over the next block: size bytes at data, followed by one more byte
// that may be written. The NULs of the texts go into the block: write it
// elsewhere first.
void splitBlock(LineSplitter* lines, char* data, int size);

// The text of the next line that ends in the block (or of the next piece of
// kLineLimit bytes) whose first byte starts asks for; nullptr when the block
// holds no further one.
const char* nextLineText(LineSplitter* lines, const LineStarts* starts);

// At the end of the input: the text of the line that no terminator ended,
// or nullptr when there is none or its first byte was not asked for.
const char* lastLineText(LineSplitter* lines);

// Turns count delivered bytes into the text the scan sees: a final CR or LF
// becomes the NUL, or a NUL is put behind the bytes.
void makeLineText(char* line, int count);
