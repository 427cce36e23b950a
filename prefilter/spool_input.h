// SPDX-License-Identifier: Apache-2.0
// Copies the whole input into the spool stream, showing its leading lines to
// the document scan until the scan ends.
#pragma once

#include "document_scan.h"

#include <cstdio>

#include "cancel.h"
#include "kzsettings.h"

// The line buffer of the driver: the longest line delivered, plus its NUL.
constexpr int kLineBufferSize = 262144;

// Reads inputFd to its end through the line reader and writes every byte to
// spool (a stream on a file descriptor), in order, a block at a time; the
// scan sees the lines of each block once it is written. lineBuffer must hold
// kLineBufferSize bytes. Stops once cancelled() says so, between two blocks or
// while it waits for one. Returns 0, or -1 when cancelled, or with a message
// to log when the input cannot be read or the spool not written.
int spoolInput(int inputFd, FILE* spool, DocumentScan* scan, char* lineBuffer, const kzproc::CancelTest& cancelled,
    const KzLog* log);
