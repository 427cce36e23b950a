#include "line_reader.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

struct LineReader {
    char block[kLineReaderBlockSize];
    int nextPosition;
    int bytesLeft;  // 0: the next byte needs a read
};

LineReader reader;

// Refills the empty block. Returns the bytes read, 0 at the end of the input, -1 on failure.
int refill(int fd) {
    ssize_t n;
    do {
        n = read(fd, reader.block, sizeof reader.block);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return static_cast<int>(n);
    reader.nextPosition = 0;
    reader.bytesLeft = static_cast<int>(n);
    return reader.bytesLeft;
}

// Length of the run up to and including the first CR or LF, or n when there is none.
int lineLength(const char* p, int n, bool* terminated) {
    for (int i = 0; i < n; ++i) {
        if (p[i] == '\n' || p[i] == '\r') {
            *terminated = true;
            return i + 1;
        }
    }
    *terminated = false;
    return n;
}

}  // namespace

int fetchLine(int fd, char* dest, int limit) {
    if (limit <= 0) return 0;
    int count = 0;
    while (count < limit) {
        if (reader.bytesLeft == 0) {
            if (fd == -1) return count;
            int n = refill(fd);
            if (n < 0) return -1;
            if (n == 0) return count;
        }
        int room = limit - count;
        if (room > reader.bytesLeft) room = reader.bytesLeft;
        bool terminated;
        const char* start = reader.block + reader.nextPosition;
        int len = lineLength(start, room, &terminated);
        std::memcpy(dest + count, start, static_cast<size_t>(len));
        count += len;
        reader.nextPosition += len;
        reader.bytesLeft -= len;
        if (terminated) break;
    }
    return count;
}

int fetchBlock(int fd, const char** data) {
    if (reader.bytesLeft == 0) {
        if (fd == -1) return 0;
        int n = refill(fd);
        if (n <= 0) return n;
    }
    *data = reader.block + reader.nextPosition;
    int count = reader.bytesLeft;
    reader.nextPosition += count;
    reader.bytesLeft = 0;
    return count;
}
