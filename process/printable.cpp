// SPDX-License-Identifier: Apache-2.0
#include "printable.h"

#include <cstdio>

namespace kzproc {

// Turns control bytes and backslashes into hex escapes, so a backslash in the result always starts
// an escape.
std::string printable(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    // Unsigned, or bytes from 0x80 up could count as below 0x20.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F || c == '\\') {
            // Four characters and the null: a newline gives \x0A.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace kzproc
