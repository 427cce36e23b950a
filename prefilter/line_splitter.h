// Cuts the lines of the input out of the blocks that the line reader hands
// over, where they stand: the same lines that fetchLine with the driver's
// limit delivers. Only those that begin with a byte the caller asks for are
// made into the text the document scan sees; the others are passed over, and
// only the start of a line that goes on in the next block is ever copied.
#pragma once

// The longest line delivered; a longer one comes in pieces of this size.
constexpr int kLineLimit = 262143;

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
};

// Starts on lineBuffer (kLineLimit + 1 bytes), which keeps a line that runs
// from one block into the next.
void startLines(LineSplitter* lines, char* lineBuffer);

// Hands over the next block: size bytes at data, followed by one more byte
// that may be written. The NULs of the texts go into the block: write it
// elsewhere first.
void splitBlock(LineSplitter* lines, char* data, int size);

// The text of the next line that ends in the block (or of the next piece of
// kLineLimit bytes) whose first byte b has starts[b] set, read as unsigned
// char; nullptr when the block holds no further one.
const char* nextLineText(LineSplitter* lines, const bool* starts);

// At the end of the input: the text of the line that no terminator ended,
// or nullptr when there is none or its first byte was not asked for.
const char* lastLineText(LineSplitter* lines);

// Turns count delivered bytes into the text the scan sees: a final CR or LF
// becomes the NUL, or a NUL is put behind the bytes.
void makeLineText(char* line, int count);
