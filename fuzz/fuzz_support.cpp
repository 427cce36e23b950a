// SPDX-License-Identifier: Apache-2.0
#include "fuzz_support.h"

#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

namespace kzfuzz {

void fail(const char* what, const std::string& detail)
{
    // Straight to descriptor 2, unbuffered, before the abort.
    dprintf(STDERR_FILENO, "invariant violated: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
    std::abort();
}

int memoryFile(const uint8_t* data, size_t size)
{
    // No name in any folder is made, so there is nothing to delete afterwards: the memory goes
    // when the last descriptor on it is closed.
    int fd = memfd_create("kzfuzz", MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    // A write may take only part of the data, so the loop goes on from done. With size 0 it never
    // runs, and data may be null.
    for (size_t done = 0; done < size;) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) {
            close(fd);
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    // The writes left the offset at the end, where a reader would find nothing.
    lseek(fd, 0, SEEK_SET);
    return fd;
}

std::string fileContent(int fd)
{
    std::string content;
    char block[65536];
    for (off_t at = 0;;) {
        // pread takes its own offset, so the descriptor's position neither matters nor changes.
        ssize_t n = pread(fd, block, sizeof block, at);
        if (n <= 0)
            return content;
        content.append(block, static_cast<size_t>(n));
        at += n;
    }
}

}  // namespace kzfuzz
