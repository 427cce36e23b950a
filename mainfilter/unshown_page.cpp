// SPDX-License-Identifier: Apache-2.0
#include "unshown_page.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "unique_fd.h"

namespace kzmain {

namespace {

constexpr off_t kTailSize = 4096;  // pstops's trailer and what may follow it (%%EOF, a JCL end)

}  // namespace

bool tailSaysNoPages(const std::string& tail)
{
    // Starting at the last trailer keeps a "%%Pages: 0" in the header, or in an earlier embedded
    // document's trailer, from counting.
    size_t trailer = tail.rfind("%%Trailer");
    if (trailer == std::string::npos)
        return false;
    for (size_t at = tail.find("%%Pages:", trailer); at != std::string::npos; at = tail.find("%%Pages:", at + 1)) {
        if (at == 0 || (tail[at - 1] != '\n' && tail[at - 1] != '\r'))
            continue;
        size_t value = tail.find_first_not_of(' ', at + 8);
        // The zero must be the whole value: "%%Pages: 0" passes, "%%Pages: 05" and "%%Pages: 0 1"
        // do not. The end of the tail counts as a line end.
        if (value != std::string::npos && tail[value] == '0'
            && (value + 1 == tail.size() || tail[value + 1] == '\n' || tail[value + 1] == '\r'))
            return true;
    }
    return false;
}

bool endsWithoutPages(const std::string& path)
{
    const kzproc::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return false;
    struct stat st;
    std::string tail;
    if (fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) {
        // A 10000-byte file is read from offset 5904, one of up to 4096 bytes from its start.
        off_t start = st.st_size > kTailSize ? st.st_size - kTailSize : 0;
        tail.resize(static_cast<size_t>(st.st_size - start));
        ssize_t length = pread(fd.get(), &tail[0], tail.size(), start);
        // A failed read leaves the tail empty, and the answer is then false.
        tail.resize(length > 0 ? static_cast<size_t>(length) : 0);
    }
    return tailSaysNoPages(tail);
}

}  // namespace kzmain
