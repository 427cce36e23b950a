// SPDX-License-Identifier: Apache-2.0
// Maps a setting's text to its code by a fixed table of exact, case-sensitive names.
#pragma once

#include <cstdint>
#include <cstring>

namespace kzsettings {

struct TextCode {
    const char* text;
    int32_t code;
};

// The code of the entry equal to text as a whole, else otherwise.
template <std::size_t N> int32_t decodeText(const char* text, const TextCode (&table)[N], int32_t otherwise)
{
    for (const TextCode& entry : table)
        if (std::strcmp(entry.text, text) == 0)
            return entry.code;
    return otherwise;
}

}  // namespace kzsettings
