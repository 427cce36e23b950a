// SPDX-License-Identifier: Apache-2.0
// The message sink that the libraries report through, and its binding to a
// filter's standard error.
#include "kzsettings.h"

#include <cstdarg>
#include <cstdio>

namespace {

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
    // write, and no line break of the message starts another.
    char line[1100];
    int n = std::snprintf(line, sizeof line, "%s%s", prefix(level), message);
    if (n < 0)
        return;
    size_t length = static_cast<size_t>(n) < sizeof line - 1 ? static_cast<size_t>(n) : sizeof line - 2;
    for (size_t i = 0; i < length; ++i)
        if (line[i] == '\n' || line[i] == '\r')
            line[i] = ' ';
    line[length] = '\n';
    std::fwrite(line, 1, length + 1, to);
}

}  // extern "C"
