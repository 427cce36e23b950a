// SPDX-License-Identifier: Apache-2.0
// The message sink that the libraries report through, its binding to a
// filter's standard error, and the escape of outside text for it.
#include "kzsettings.h"
#include "log_escape.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

bool isControl(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

// The length of the well-formed UTF-8 character at text[at] (2 to 4 bytes),
// or 0 when the byte there starts none, or starts a C1 control (U+0080 to U+009F).
size_t utf8Length(std::string_view text, size_t at)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char first = byte(0);
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
        if (first == 0xC2)
            low = 0xA0;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        if (first == 0xE0)
            low = 0xA0;  // no overlong form
        if (first == 0xED)
            high = 0x9F;  // no surrogate
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        if (first == 0xF0)
            low = 0x90;
        if (first == 0xF4)
            high = 0x8F;  // up to U+10FFFF
    }
    if (length == 0 || at + length > text.size() || byte(1) < low || byte(1) > high)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF)
            return 0;
    return length;
}

void appendHex(std::string* out, unsigned char c)
{
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02X", c);
    out->append(hex, 4);
}

const char* prefix(KzLogLevel level)
{
    switch (level) {
    case KZ_LOG_ERROR:
        return "ERROR: ";
    case KZ_LOG_WARNING:
        return "WARNING: ";
    case KZ_LOG_INFO:
        return "INFO: ";
    case KZ_LOG_DEBUG:
        return "DEBUG: ";
    case KZ_LOG_PAGE:
        return "PAGE: ";
    }
    return "DEBUG: ";
}

}  // namespace

namespace kzsettings {

std::string logEscape(std::string_view text, size_t limit, std::string_view alsoEscaped)
{
    std::string out;
    out.reserve(std::min(text.size(), limit));
    logEscapeInto(&out, text, limit, alsoEscaped);
    return out;
}

void logEscapeInto(std::string* escaped, std::string_view text, size_t limit, std::string_view alsoEscaped)
{
    constexpr std::string_view kCut = "...";
    std::string& out = *escaped;
    out.clear();
    size_t kept = 0;  // the longest start of out that ends between pieces and leaves room for the mark
    for (size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        size_t taken = 1;
        if (c >= 0x80)
            taken = utf8Length(text, at);
        if (c >= 0x80 && taken == 0) {
            appendHex(&out, c);
            taken = 1;
        } else if (isControl(c) || c == '\\' || alsoEscaped.find(static_cast<char>(c)) != std::string_view::npos) {
            appendHex(&out, c);
        } else {
            out.append(text.substr(at, taken));
        }
        at += taken;
        if (out.size() > limit) {
            out.resize(kept);
            if (limit >= kCut.size())
                out.append(kCut);
            return;
        }
        if (out.size() + kCut.size() <= limit)
            kept = out.size();
    }
}

}  // namespace kzsettings

extern "C" {

void kzLogv(const KzLog* log, KzLogLevel level, const char* format, va_list args)
{
    if (!log || !log->func)
        return;
    // Long enough for every message the libraries write; a longer one is cut.
    char message[1024];
    std::vsnprintf(message, sizeof message, format, args);
    log->func(log->context, level, message);
}

void kzLogf(const KzLog* log, KzLogLevel level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    kzLogv(log, level, format, args);
    va_end(args);
}

void kzLogPage(const KzLog* log, int page, int copies)
{
    kzLogf(log, KZ_LOG_PAGE, "%d %d", page, copies);
}

void kzLogToStream(void* context, KzLogLevel level, const char* message)
{
    FILE* to = context ? static_cast<FILE*>(context) : stderr;
    // The scheduler reads one command per line: the whole line leaves in one
    // write, a line break of the message becomes a space and any other
    // control byte an escape, so that nothing in it starts another.
    char line[1100];
    const char* start = prefix(level);
    size_t length = std::strlen(start);
    std::copy(start, start + length, line);
    for (const char* p = message; *p && length + 4 < sizeof line; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '\n' || c == '\r') {
            line[length++] = ' ';
        } else if (isControl(c)) {
            std::snprintf(line + length, 5, "\\x%02X", c);
            length += 4;
        } else {
            line[length++] = static_cast<char>(c);
        }
    }
    line[length] = '\n';
    std::fwrite(line, 1, length + 1, to);
}

}  // extern "C"
