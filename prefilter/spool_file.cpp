// SPDX-License-Identifier: Apache-2.0
#include "spool_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cups/cups.h>
#include <unistd.h>

#include "unique_fd.h"

namespace {

void reportWriteError(const KzLog* log)
{
    kzLogf(log, KZ_LOG_ERROR, "kzprefilter can not write the spool file: %s.", std::strerror(errno));
}

void reportCreateError(const KzLog* log, int error)
{
    kzLogf(log, KZ_LOG_ERROR, "kzprefilter can not create a spool file: %s.", std::strerror(error));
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

int createSpoolFile(SpoolFile* spool, const KzLog* log)
{
    spool->stream = nullptr;
    spool->path[0] = '\0';
    if (!spoolPathFits(sizeof spool->path)) {
        reportCreateError(log, ENAMETOOLONG);
        return -1;
    }
    kzproc::UniqueFd fd(cupsTempFd(spool->path, sizeof spool->path));
    if (!fd) {
        spool->path[0] = '\0';
        reportCreateError(log, errno);
        return -1;
    }
    spool->stream = fdopen(fd.get(), "wb+");
    if (!spool->stream) {
        reportCreateError(log, errno);
        fd.reset();
        removeSpoolFile(spool);
        return -1;
    }
    fd.release();  // the stream owns it
    return 0;
}

int writeSpoolBlock(FILE* stream, const char* data, size_t size, const kzproc::CancelTest& cancelled, const KzLog* log)
{
    if (std::fflush(stream) != 0) {
        reportWriteError(log);
        return -1;
    }
    int fd = fileno(stream);
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR && cancelled && cancelled())
            return -1;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            reportWriteError(log);
            return -1;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

int closeSpoolFile(SpoolFile* spool, const KzLog* log)
{
    FILE* stream = spool->stream;
    spool->stream = nullptr;
    if (std::fflush(stream) != 0) {
        reportWriteError(log);
        std::fclose(stream);
        return -1;
    }
    if (std::fclose(stream) != 0) {
        reportWriteError(log);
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
