// SPDX-License-Identifier: Apache-2.0
// The temporary copy of the job that the main filter reads.
#pragma once

#include <cstdio>

#include "cancel.h"
#include "kzsettings.h"

struct SpoolFile {
    char path[1024];  // empty while there is no file
    FILE* stream;     // open for writing until closeSpoolFile
};

// Creates a new spool file in the temporary folder (TMPDIR). Returns 0, or -1
// with a message to log (also for a TMPDIR too long for the path); nothing is
// left behind then.
int createSpoolFile(SpoolFile* spool, const KzLog* log);

// Writes out and closes the stream. Returns 0, or -1 with a message to log
// when any byte did not reach the file.
int closeSpoolFile(SpoolFile* spool, const KzLog* log);

// Closes what is still open and removes the file; safe to call at any stage.
void removeSpoolFile(SpoolFile* spool);

// Writes a block to the spool stream's file at once, past the stream's
// buffer. Returns 0, or -1 when the job is cancelled, or with a message to log.
int writeSpoolBlock(FILE* stream, const char* data, size_t size, const kzproc::CancelTest& cancelled, const KzLog* log);
