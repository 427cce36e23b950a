// SPDX-License-Identifier: Apache-2.0
// Text from outside (a document, an option, a PPD, a path, a child's output)
// made safe for one line on a filter's standard error, the scheduler's
// command channel: nothing in it can end the line or start a command.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kzsettings {

// The most an escaped text takes by default: a line of the scheduler's
// buffer, with room for the prefix and the rest of the message.
constexpr size_t kLogTextLimit = 512;

// The text with control bytes, DEL, '\', C1 controls and bytes outside
// well-formed UTF-8 written as \xHH (as are the bytes in alsoEscaped); other
// UTF-8 characters stay as they are. When the result would be longer than
// limit bytes, it is cut before a whole character or escape and ends in
// "...", within the limit.
std::string logEscape(
    std::string_view text, size_t limit = kLogTextLimit, std::string_view alsoEscaped = std::string_view());

// The same into *out, whose text it replaces: with a capacity of limit + 4
// bytes it allocates nothing, for a caller that escapes line after line.
void logEscapeInto(std::string* out, std::string_view text, size_t limit = kLogTextLimit,
    std::string_view alsoEscaped = std::string_view());

}  // namespace kzsettings
