// SPDX-License-Identifier: Apache-2.0
#include "document_input.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "cancel.h"
#include "unique_fd.h"

namespace kzjob {
namespace {

constexpr size_t kBlock = 1 << 20;  // large reads: a PDF of photos is tens of MB

bool writeAll(int fd, const char* data, size_t length)
{
    // One write may take less than asked: of 1000 bytes it may store 600, and the next turn offers
    // the other 400. An interrupted write is simply repeated.
    while (length > 0) {
        const ssize_t n = write(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool copyFailed(const char* what, const JobContext& context)
{
    // errno has to be still that of the failed call, so callers come here directly after it.
    kzLogf(context.log, KZ_LOG_ERROR, "cannot %s the document: %s", what, std::strerror(errno));
    return false;
}

}  // namespace

bool copyDocument(int fd, const std::string& folder, const JobContext& context, std::string* path)
{
    const std::string name = folder + "/document";
    // O_EXCL refuses a name that already exists, a symbolic link included, so a folder takes one
    // document and a second copy into it fails.
    kzproc::UniqueFd out(open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out)
        return copyFailed("store", context);
    std::vector<char> block(kBlock);
    for (;;) {
        // A sender that stalls must not hold a cancelled job.
        const ssize_t n = kzproc::readUnlessCancelled(fd, block.data(), block.size(), context.cancelled);
        // Asked before n is looked at, so a cancel ends the copy without an error message,
        // whatever the read returned.
        if (isCancelled(context))
            return false;
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0)
            return copyFailed("read", context);
        if (n == 0)
            break;
        if (!writeAll(out.get(), block.data(), static_cast<size_t>(n)))
            return copyFailed("store", context);
    }
    // Some file systems report a failed write only at close, so its result counts too. release()
    // gives the descriptor up first, or the destructor would close it a second time.
    if (close(out.release()) != 0)
        return copyFailed("store", context);
    *path = name;
    return true;
}

}  // namespace kzjob
