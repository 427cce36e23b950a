// SPDX-License-Identifier: Apache-2.0
// A stdio stream whose bytes go to a page stream. libgs writes a printer
// device's "%stdout" output with stdio to the FILE* that was the C library's
// stdout when the interpreter was created: that FILE* is this one, so the
// pages reach the printer stream without a pipe. The stream has no buffer:
// Ghostscript writes whole rows, each handed on as it comes, one copy of
// the pixels fewer than a stdio buffer between them would make.
#pragma once

#include <cstdio>

#include "page_stream.h"

namespace kzrender {

class PrinterFile {
public:
    explicit PrinterFile(PageStream* stream);
    ~PrinterFile();
    PrinterFile(const PrinterFile&) = delete;
    PrinterFile& operator=(const PrinterFile&) = delete;

    // Null when no stream could be made.
    FILE* get() const { return file_; }
    // Writes what the buffer still holds and ends the stream; false when that failed.
    bool close();

private:
    FILE* file_ = nullptr;
};

// The C library's stdout is file while this lives, and back after.
class StdoutSwap {
public:
    explicit StdoutSwap(FILE* file) : saved_(stdout) { stdout = file; }
    ~StdoutSwap() { stdout = saved_; }
    StdoutSwap(const StdoutSwap&) = delete;
    StdoutSwap& operator=(const StdoutSwap&) = delete;

private:
    FILE* saved_;
};

}  // namespace kzrender
