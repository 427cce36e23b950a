// SPDX-License-Identifier: Apache-2.0
#include "ghostscript_messages.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace kzmain {

namespace {

constexpr char kPrefix[] = "DEBUG: Ghostscript: ";

bool isControl(unsigned char c)
{
    return (c < 0x20 && c != '\t') || c == 0x7f;
}

void append(MessageRelay* relay, unsigned char c)
{
    if (relay->cut)
        return;
    char shown[5] = {static_cast<char>(c), '\0'};
    size_t size = 1;
    if (isControl(c)) {
        std::snprintf(shown, sizeof shown, "\\x%02x", c);
        size = 4;
    }
    if (relay->length + size > sizeof relay->text) {
        relay->cut = true;
        return;
    }
    std::memcpy(relay->text + relay->length, shown, size);
    relay->length += size;
}

void endLine(MessageRelay* relay)
{
    if (relay->length > 0 && relay->lines >= kMessageLineLimit) {
        ++relay->dropped;
    } else if (relay->length > 0 && relay->log) {
        kzLogf(relay->log, KZ_LOG_DEBUG, "%s%.*s%s", kPrefix + sizeof "DEBUG: " - 1, static_cast<int>(relay->length),
            relay->text, relay->cut ? "..." : "");
        ++relay->lines;
    } else if (relay->length > 0) {
        // One write per line, so that it never mixes with the raster filter's lines.
        char line[sizeof kPrefix + kMessageTextLimit + 8];
        int size = std::snprintf(line, sizeof line, "%s%.*s%s\n", kPrefix, static_cast<int>(relay->length), relay->text,
            relay->cut ? "..." : "");
        std::fwrite(line, 1, static_cast<size_t>(size), relay->out);
        ++relay->lines;
    }
    relay->length = 0;
    relay->cut = false;
}

}  // namespace

void startRelay(MessageRelay* relay, FILE* out)
{
    relay->out = out;
    relay->log = nullptr;
    relay->length = 0;
    relay->cut = false;
    relay->lines = 0;
    relay->dropped = 0;
}

void startRelayToLog(MessageRelay* relay, const KzLog* log)
{
    startRelay(relay, nullptr);
    relay->log = log;
}

void relayBytes(MessageRelay* relay, const char* data, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n')
            endLine(relay);
        else
            append(relay, static_cast<unsigned char>(data[i]));
    }
}

void finishRelay(MessageRelay* relay)
{
    endLine(relay);
    if (relay->dropped > 0 && relay->log)
        kzLogf(relay->log, KZ_LOG_DEBUG, "%s%d more lines not shown", kPrefix + sizeof "DEBUG: " - 1, relay->dropped);
    else if (relay->dropped > 0)
        std::fprintf(relay->out, "%s%d more lines not shown\n", kPrefix, relay->dropped);
    relay->dropped = 0;
}

void relayMessages(int fd, FILE* out)
{
    MessageRelay relay;
    startRelay(&relay, out);
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;  // a cancel: the children end, and the pipe with them
        if (n <= 0)
            break;
        relayBytes(&relay, buffer, static_cast<size_t>(n));
    }
    finishRelay(&relay);
}

}  // namespace kzmain
