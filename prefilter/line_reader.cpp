// SPDX-License-Identifier: Apache-2.0
#include "line_reader.h"

#include "cancel.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

struct LineReader {
    char block[kLineReaderBlockSize + 1];  // the last byte only ever holds a NUL put behind a line
    int nextPosition;
    int bytesLeft;  // 0: the next byte needs a read
    // Where the next CR and the next LF stand in the block (the end of the
    // data when there is none); stale when before nextPosition.
    int nextCr;
    int nextLf;
};

LineReader reader;

// Refills the empty block. Returns the bytes read, 0 at the end of the input, -1 on failure.
int refill(int fd, const kzproc::CancelTest& cancelled)
{
    ssize_t n;
    do {
        n = kzproc::readUnlessCancelled(fd, reader.block, sizeof reader.block, cancelled);
    } while (n < 0 && errno == EINTR && !(cancelled && cancelled()));
    if (n <= 0)
        return static_cast<int>(n);
    reader.nextPosition = 0;
    reader.bytesLeft = static_cast<int>(n);
    reader.nextCr = -1;
    reader.nextLf = -1;
    return reader.bytesLeft;
}

// Each search runs once per terminator found, so every byte is looked at about twice in all.
int findNext(char terminator, int* cached)
{
    if (*cached < reader.nextPosition) {
        const char* start = reader.block + reader.nextPosition;
        const void* hit = std::memchr(start, terminator, static_cast<size_t>(reader.bytesLeft));
        *cached = hit ? static_cast<int>(static_cast<const char*>(hit) - reader.block)
                      : reader.nextPosition + reader.bytesLeft;
    }
    return *cached;
}

}  // namespace

int fetchLine(int fd, char* dest, int limit)
{
    if (limit <= 0)
        return 0;
    int count = 0;
    while (count < limit) {
        if (reader.bytesLeft == 0) {
            if (fd == -1)
                return count;
            int n = refill(fd, kzproc::CancelTest());
            if (n < 0)
                return -1;
            if (n == 0)
                return count;
        }
        int room = limit - count;
        if (room > reader.bytesLeft)
            room = reader.bytesLeft;
        int terminator = std::min(findNext('\r', &reader.nextCr), findNext('\n', &reader.nextLf));
        bool terminated = terminator < reader.nextPosition + room;
        int len = terminated ? terminator - reader.nextPosition + 1 : room;
        std::memcpy(dest + count, reader.block + reader.nextPosition, static_cast<size_t>(len));
        count += len;
        reader.nextPosition += len;
        reader.bytesLeft -= len;
        if (terminated)
            break;
    }
    return count;
}

int fetchBlock(int fd, char** data, const kzproc::CancelTest& cancelled)
{
    if (reader.bytesLeft == 0) {
        if (fd == -1)
            return 0;
        int n = refill(fd, cancelled);
        if (n <= 0)
            return n;
    }
    *data = reader.block + reader.nextPosition;
    int count = reader.bytesLeft;
    reader.nextPosition += count;
    reader.bytesLeft = 0;
    return count;
}
