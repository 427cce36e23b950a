// Copies the whole input into the spool stream, showing its leading lines to
// the document scan until the scan ends.
#pragma once

#include "document_scan.h"

#include <cstdio>

// The line buffer of the driver: the longest line delivered, plus its NUL.
constexpr int kLineBufferSize = 262144;

// Reads inputFd to its end through the line reader and writes every byte to
// spool (a stream on a file descriptor), in order. lineBuffer must hold
// kLineBufferSize bytes. Returns 0, or -1 with a message when the input
// cannot be read or the spool not written.
int spoolInput(int inputFd, FILE* spool, DocumentScan* scan, char* lineBuffer);

// Turns a delivered line into the text the scan sees: its CR or LF
// terminator, if any, becomes the NUL.
void makeLineText(char* line, int count);
