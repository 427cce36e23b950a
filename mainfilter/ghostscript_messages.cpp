// SPDX-License-Identifier: Apache-2.0
#include "ghostscript_messages.h"

#include <string_view>

namespace kzmain {

namespace {

void append(MessageRelay* relay, char c)
{
    if (relay->length < sizeof relay->text)
        relay->text[relay->length++] = c;
}

// Empty lines count neither as shown nor as dropped. With 1003 lines of text, 1000 are logged and
// 3 are counted. The length is reset in every case, so the next line starts clean.
void endLine(MessageRelay* relay)
{
    if (relay->length > 0 && relay->lines >= kMessageLineLimit) {
        ++relay->dropped;
    } else if (relay->length > 0) {
        kzsettings::logEscapeInto(&relay->escaped, std::string_view(relay->text, relay->length), kMessageTextLimit);
        kzLogf(relay->log, KZ_LOG_DEBUG, "Ghostscript: %s", relay->escaped.c_str());
        ++relay->lines;
    }
    relay->length = 0;
}

}  // namespace

void startRelayToLog(MessageRelay* relay, const KzLog* log)
{
    relay->log = log;
    relay->length = 0;
    // The escape's most, so that no line allocates.
    relay->escaped.reserve(kMessageTextLimit + 4);
    relay->lines = 0;
    relay->dropped = 0;
}

// A line may span several calls: its beginning waits in the relay until a line end or finishRelay
// arrives.
void relayBytes(MessageRelay* relay, const char* data, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n')
            endLine(relay);
        else
            append(relay, data[i]);
    }
}

void finishRelay(MessageRelay* relay)
{
    endLine(relay);
    if (relay->dropped > 0)
        kzLogf(relay->log, KZ_LOG_DEBUG, "Ghostscript: %d more lines not shown", relay->dropped);
    // Cleared so that a second call does not report the same count again; the line count stays
    // until the relay is started anew.
    relay->dropped = 0;
}

}  // namespace kzmain
