// SPDX-License-Identifier: Apache-2.0
// Reads the text header of each raw PPM ("P6") page straight from a
// descriptor, one byte per read, so that the pixel rows that follow can be
// read from the same descriptor starting exactly after the header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kzraster {

constexpr size_t kTokenBufferSize = 2048;

struct PpmPageHeader {
    int32_t width = 0;
    int32_t height = 0;
    int32_t maxval = 0;
};

enum class PageHeaderStatus {
    Read,           // a complete header was read
    NoFurtherPage,  // end of input, or what follows is not a page header
    // After a whole magic a page has begun; these lose it:
    Truncated,   // the input ends before the header is complete
    TooLong,     // a token or a comment runs past the token buffer
    NotANumber,  // a width, height or maxval token without digits
    ReadError,   // the descriptor failed; errno tells why
};

// Reads one token into buffer (size bytes, at least 3), NUL-terminated.
// Returns 0 when a token was read, -1 at end of input, on a read error or
// when the token or a comment before it is too long.
int32_t readHeaderToken(int fd, char* buffer, size_t size);

// Reads "P6", width, height and maxval with a kTokenBufferSize buffer. When a
// page is lost, *item (if given) names what was being read: "width", "height"
// or "maxval".
PageHeaderStatus readPageHeader(int fd, char* buffer, PpmPageHeader* header, const char** item = nullptr);

// The base-10 number at the start of a token, as strtol reads it, clamped to 32 bits.
int32_t headerTokenValue(const char* token);

// Whether a token starts with a number: optional whitespace and sign, then a digit.
bool headerTokenHasNumber(const char* token);

}  // namespace kzraster
