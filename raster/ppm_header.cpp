// SPDX-License-Identifier: Apache-2.0
#include "ppm_header.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <unistd.h>

namespace kzraster {
namespace {

// Reads the header of a PPM page from a descriptor, one byte at a time, so that no pixel data is
// swallowed by a buffer. readPageHeader asks readToken for the magic and then for three numbers;
// each call skips comments in front of the token and consumes the one whitespace byte behind it.
// The same token status means different things by position: before a whole magic, an end or an
// oversized token means there is no further page, after it the page is lost. A read error is
// reported as such in both places.
enum class TokenStatus { Read, End, TooLong, ReadError };

// The "C" locale's isspace and iscntrl, without a locale lookup per byte.
bool isWhitespace(unsigned char c)
{
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}
bool isControl(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

TokenStatus readByte(int fd, unsigned char* byte)
{
    // A read broken off by a signal has taken nothing, so it is simply repeated.
    for (;;) {
        ssize_t n = read(fd, byte, 1);
        if (n == 1)
            return TokenStatus::Read;
        if (n == 0)
            return TokenStatus::End;
        if (errno != EINTR)
            return TokenStatus::ReadError;
    }
}

// Skips comments that start at *byte, leaving in *byte the first byte after them.
TokenStatus skipComments(int fd, size_t limit, unsigned char* byte)
{
    // A loop, because another comment may follow directly on the first.
    while (*byte == '#') {
        bool ended = false;
        for (size_t count = 0; count < limit && !ended; ++count) {
            TokenStatus s = readByte(fd, byte);
            if (s != TokenStatus::Read)
                return s;
            // Any control byte ends the comment, a carriage return as well as a newline, and it
            // counts towards the limit.
            ended = isControl(*byte);
        }
        if (!ended)
            return TokenStatus::TooLong;
        TokenStatus s = readByte(fd, byte);
        if (s != TokenStatus::Read)
            return s;
    }
    return TokenStatus::Read;
}

// The token's length goes to *length so that embedded NUL bytes stay visible.
TokenStatus readToken(int fd, char* buffer, size_t size, size_t* length)
{
    const size_t limit = size - 1;
    unsigned char byte = 0;
    TokenStatus s = readByte(fd, &byte);
    if (s == TokenStatus::Read)
        s = skipComments(fd, limit, &byte);
    if (s != TokenStatus::Read)
        return s;

    size_t stored = 0;
    for (;;) {
        // The first byte is stored without a whitespace test, so a token is never empty. After
        // "P6" and two newlines the second newline becomes the start of the width token, which the
        // number functions skip.
        buffer[stored++] = static_cast<char>(byte);
        if (stored == limit) {
            buffer[limit] = '\0';
            return TokenStatus::TooLong;
        }
        s = readByte(fd, &byte);
        if (s != TokenStatus::Read)
            return s;
        // The whitespace is consumed but not stored; after the maxval the descriptor thus stands
        // at the first byte of the pixels.
        if (isWhitespace(byte))
            break;
    }
    buffer[stored] = '\0';
    *length = stored;
    return TokenStatus::Read;
}

}  // namespace

int32_t readHeaderToken(int fd, char* buffer, size_t size)
{
    size_t length = 0;
    return readToken(fd, buffer, size, &length) == TokenStatus::Read ? 0 : -1;
}

int32_t headerTokenValue(const char* token)
{
    // Text without digits gives 0, which is why readPageHeader asks headerTokenHasNumber first.
    // Large values are clamped and do not wrap: 5000000000 becomes 2147483647.
    long value = std::strtol(token, nullptr, 10);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

// One digit after optional whitespace and a sign is enough, so "12x" passes and counts as 12. "-5"
// passes too, and layoutPage later turns it away as a negative size.
bool headerTokenHasNumber(const char* token)
{
    const char* p = token;
    while (isWhitespace(static_cast<unsigned char>(*p)))
        ++p;
    if (*p == '+' || *p == '-')
        ++p;
    return *p >= '0' && *p <= '9';
}

PageHeaderStatus readPageHeader(int fd, char* buffer, PpmPageHeader* header, const char** item)
{
    size_t length = 0;
    TokenStatus s = readToken(fd, buffer, kTokenBufferSize, &length);
    if (s == TokenStatus::ReadError)
        return PageHeaderStatus::ReadError;
    // The length is compared as well, because a token with a NUL byte after "P6" would otherwise
    // pass for the magic.
    if (s != TokenStatus::Read || length != 2 || buffer[0] != 'P' || buffer[1] != '6')
        return PageHeaderStatus::NoFurtherPage;

    // After a whole magic a page has begun: whatever stops its header loses the page.
    const struct {
        const char* name;
        int32_t* value;
    } fields[] = {{"width", &header->width}, {"height", &header->height}, {"maxval", &header->maxval}};
    for (const auto& field : fields) {
        // Set before the token is read, so that on any failure the caller can name the field it
        // happened at.
        if (item)
            *item = field.name;
        switch (readToken(fd, buffer, kTokenBufferSize, &length)) {
        case TokenStatus::ReadError:
            return PageHeaderStatus::ReadError;
        case TokenStatus::End:
            return PageHeaderStatus::Truncated;
        case TokenStatus::TooLong:
            return PageHeaderStatus::TooLong;
        case TokenStatus::Read:
            break;
        }
        if (!headerTokenHasNumber(buffer))
            return PageHeaderStatus::NotANumber;
        *field.value = headerTokenValue(buffer);
    }
    return PageHeaderStatus::Read;
}

}  // namespace kzraster
