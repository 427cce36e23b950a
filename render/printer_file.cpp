// SPDX-License-Identifier: Apache-2.0
#include "printer_file.h"

#include <cerrno>

namespace kzrender {

namespace {

// Passes stdio's writes to a PageStream through fopencookie; the stream is the cookie and must
// outlive the file.
ssize_t writePages(void* cookie, const char* bytes, size_t length)
{
    if (static_cast<PageStream*>(cookie)->write(bytes, length))
        return static_cast<ssize_t>(length);
    errno = EIO;
    return 0;  // stdio's sign of a failed write
}

}  // namespace

PrinterFile::PrinterFile(PageStream* stream)
{
    cookie_io_functions_t io{};
    io.write = writePages;
    file_ = fopencookie(stream, "w", io);
    if (file_ && setvbuf(file_, nullptr, _IONBF, 0) != 0)
        close();
}

PrinterFile::~PrinterFile()
{
    close();
}

bool PrinterFile::close()
{
    // A second call returns false; the destructor makes one after an explicit close and ignores
    // the result.
    if (!file_)
        return false;
    const bool ok = std::fclose(file_) == 0;
    file_ = nullptr;
    return ok;
}

}  // namespace kzrender
