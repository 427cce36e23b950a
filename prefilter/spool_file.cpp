// SPDX-License-Identifier: Apache-2.0
#include "spool_file.h"

#include "cancel.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cups/cups.h>
#include <unistd.h>

namespace {

void reportWriteError()
{
    std::fprintf(stderr, "ERROR: kzprefilter can not write the spool file: %s.\n", std::strerror(errno));
}

// cupsTempFd cuts a path that does not fit its buffer and creates the file
// wherever the cut path points, outside TMPDIR. Its file name is TMPDIR, a
// slash and at most 16 hex digits, in a buffer that it fills to one byte
// short of its end.
bool spoolPathFits(size_t bufferSize)
{
    const char* folder = std::getenv("TMPDIR");
    return !folder || std::strlen(folder) + 1 + 16 < bufferSize - 1;
}

}  // namespace

int createSpoolFile(SpoolFile* spool)
{
    spool->stream = nullptr;
    spool->path[0] = '\0';
    if (!spoolPathFits(sizeof spool->path)) {
        std::fprintf(stderr, "ERROR: kzprefilter can not create a spool file: %s.\n", std::strerror(ENAMETOOLONG));
        return -1;
    }
    int fd = cupsTempFd(spool->path, sizeof spool->path);
    if (fd < 0) {
        spool->path[0] = '\0';
        std::fprintf(stderr, "ERROR: kzprefilter can not create a spool file: %s.\n", std::strerror(errno));
        return -1;
    }
    spool->stream = fdopen(fd, "wb+");
    if (!spool->stream) {
        std::fprintf(stderr, "ERROR: kzprefilter can not create a spool file: %s.\n", std::strerror(errno));
        close(fd);
        removeSpoolFile(spool);
        return -1;
    }
    return 0;
}

int writeSpoolBlock(FILE* stream, const char* data, size_t size)
{
    if (std::fflush(stream) != 0) {
        reportWriteError();
        return -1;
    }
    int fd = fileno(stream);
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR && kzproc::jobCancelled())
            return -1;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            reportWriteError();
            return -1;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

int closeSpoolFile(SpoolFile* spool)
{
    FILE* stream = spool->stream;
    spool->stream = nullptr;
    if (std::fflush(stream) != 0) {
        reportWriteError();
        std::fclose(stream);
        return -1;
    }
    if (std::fclose(stream) != 0) {
        reportWriteError();
        return -1;
    }
    return 0;
}

void removeSpoolFile(SpoolFile* spool)
{
    if (spool->stream) {
        std::fclose(spool->stream);
        spool->stream = nullptr;
    }
    if (spool->path[0]) {
        unlink(spool->path);
        spool->path[0] = '\0';
    }
}
