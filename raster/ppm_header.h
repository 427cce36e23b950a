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
    Truncated,      // the input ends after the magic, before the header is complete
    ReadError,      // the descriptor failed; errno tells why
};

// Reads one token into buffer (size bytes, at least 3), NUL-terminated.
// Returns 0 when a token was read, -1 at end of input, on a read error or
// when the token or a comment before it is too long.
int32_t readHeaderToken(int fd, char* buffer, size_t size);

// Reads "P6", width, height and maxval with a kTokenBufferSize buffer.
PageHeaderStatus readPageHeader(int fd, char* buffer, PpmPageHeader* header);

// The base-10 number at the start of a token, as strtol reads it, clamped to 32 bits.
int32_t headerTokenValue(const char* token);

}  // namespace kzraster
