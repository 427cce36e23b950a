// SPDX-License-Identifier: Apache-2.0
// Ghostscript's text (its own messages and a document's PostScript print
// output alike) reaches the scheduler only as "DEBUG: " lines, never as a
// command: the scheduler reads every line a filter writes to standard error
// by its prefix ("PPD:", "STATE:", "ERROR:"...), and a document must not
// speak for the filter.
#pragma once

#include <cstddef>
#include <cstdio>

#include "kzsettings.h"

namespace kzmain {

// Text of one line; the scheduler cuts lines longer than its buffer, and a
// cut-off tail would be read as a line of its own.
constexpr size_t kMessageTextLimit = 512;
// Lines per job; the rest is counted, not shown, so that a document cannot
// flood the scheduler's log.
constexpr int kMessageLineLimit = 1000;

// Splits a byte stream into lines and writes each as a "DEBUG: " line: control
// bytes shown as \xNN, a long line cut (marked "..."), empty lines dropped.
struct MessageRelay {
    FILE* out;
    const KzLog* log;  // when set, the lines go here as debug messages instead of to out
    char text[kMessageTextLimit];
    size_t length;
    bool cut;  // the current line did not fit: the rest of it is dropped
    int lines;
    int dropped;
};

void startRelay(MessageRelay* relay, FILE* out);
void startRelayToLog(MessageRelay* relay, const KzLog* log);
void relayBytes(MessageRelay* relay, const char* data, size_t size);
// Writes a last line that had no line end, and what was dropped.
void finishRelay(MessageRelay* relay);

// Relays everything read from fd until its end.
void relayMessages(int fd, FILE* out);

}  // namespace kzmain
