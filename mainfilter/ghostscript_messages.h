// SPDX-License-Identifier: Apache-2.0
// Ghostscript's text (its own messages and a document's PostScript print
// output alike) reaches the job's log only as debug messages, never as a
// command: the scheduler reads every line a filter writes to standard error
// by its prefix ("PPD:", "STATE:", "ERROR:"...), and a document must not
// speak for the filter.
#pragma once

#include <cstddef>
#include <string>

#include "kzsettings.h"
#include "log_escape.h"

namespace kzmain {

// Text of one line; the scheduler cuts lines longer than its buffer, and a
// cut-off tail would be read as a line of its own.
constexpr size_t kMessageTextLimit = kzsettings::kLogTextLimit;
// Lines per job; the rest is counted, not shown, so that a document cannot
// flood the scheduler's log.
constexpr int kMessageLineLimit = 1000;

// Splits a byte stream into lines and reports each as a debug message
// "Ghostscript: ..." to log, escaped by kzsettings::logEscape (a long line
// cut and marked "..."); empty lines are dropped. Once started it allocates
// nothing.
struct MessageRelay {
    const KzLog* log;
    // One byte over the limit: a line that long is cut by the escape.
    char text[kMessageTextLimit + 1];
    size_t length;
    std::string escaped;
    int lines;
    int dropped;
};

void startRelayToLog(MessageRelay* relay, const KzLog* log);
void relayBytes(MessageRelay* relay, const char* data, size_t size);
// Reports a last line that had no line end, and what was dropped.
void finishRelay(MessageRelay* relay);

}  // namespace kzmain
