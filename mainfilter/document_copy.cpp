// SPDX-License-Identifier: Apache-2.0
#include "document_copy.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "cancel.h"

namespace kzmain {

namespace {

constexpr size_t kBlock = 1 << 20;  // large reads: a PDF of photos is tens of MB

// A write may take only part of the data, so the loop goes on from where it stopped. An
// interrupted call is repeated; a result of 0 counts as failure, which keeps the loop from
// spinning.
bool writeAll(int fd, const char* data, size_t length)
{
    while (length > 0) {
        ssize_t n = write(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

int copyFailed(const char* what, int fd)
{
    // Saved first, because close may change errno before the message is made.
    int error = errno;
    if (fd >= 0)
        close(fd);
    std::fprintf(stderr, "ERROR: cannot %s the document: %s\n", what, std::strerror(error));
    return -1;
}

}  // namespace

int copyStandardInput(const std::string& folder, std::string* path)
{
    std::string name = folder + "/document";
    // O_EXCL makes the open fail when the name already exists, so a folder takes one copy only.
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return copyFailed("store", -1);
    std::vector<char> block(kBlock);
    for (;;) {
        // An interrupted read comes back to this test, so a cancel is looked for before waiting
        // for input again.
        if (kzproc::jobCancelled()) {
            close(fd);
            return -1;
        }
        ssize_t n = read(STDIN_FILENO, block.data(), block.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return copyFailed("read", fd);
        if (n == 0)
            break;
        if (!writeAll(fd, block.data(), static_cast<size_t>(n)))
            return copyFailed("store", fd);
    }
    // Closing can still report a failed write, so the path is handed out only after it succeeds.
    // The descriptor is not passed on, as it must not be closed twice.
    if (close(fd) != 0)
        return copyFailed("store", -1);
    *path = name;
    return 0;
}

}  // namespace kzmain
