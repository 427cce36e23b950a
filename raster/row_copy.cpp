// SPDX-License-Identifier: Apache-2.0
// The fast path has four parts, each there because measurements showed the
// simple row loop losing to `cat`:
// - rows are read a run at a time (about kRunBytes, or kPipeRunBytes from a
//   pipe; never past the page's last row, so the next page header is still
//   read byte by byte after it);
// - the kept part of every row of a run leaves in one writev();
// - from a regular file a run is mapped instead of read, which saves the copy
//   into our buffer (reading alone cost as much as `cat` into /dev/null);
// - a page that is not cut across keeps one contiguous stretch of its input,
//   which splice() or sendfile() moves inside the kernel without a copy.
// Every path writes only whole rows, so a page cut short by the end of the
// input ends after its last whole row.
#include "row_copy.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace kzraster {
namespace {

constexpr uint32_t kMaxRowsPerRun = 1024;  // IOV_MAX on Linux: one iovec per row
constexpr int kPipeBytes = 1024 * 1024;    // the most an unprivileged process may ask for by default

// The page being copied.
struct Page {
    int inFd;
    ByteSink* out;
    const PageLayout& layout;
    RowBuffer* rows;
    int32_t number;
    const KzLog* log;
    size_t inLength;     // bytes of an input row
    size_t outLength;    // bytes written of each kept row
    uint32_t keepFirst;  // rows keepFirst to keepEnd - 1 are written
    uint32_t keepEnd;
    uint32_t rowsPerRun;
};

void reportWriteError(const KzLog* log)
{
    kzLogf(log, KZ_LOG_ERROR, "unable to write the raster output: %s", std::strerror(errno));
}

// Row is the one that could not be read whole; error is 0 at the end of the input.
void reportMissingRow(const Page& p, uint32_t row, int error)
{
    if (error != 0)
        kzLogf(p.log, KZ_LOG_ERROR, "unable to read page %d: %s", p.number, std::strerror(error));
    else
        kzLogf(p.log, KZ_LOG_ERROR, "the input ends inside page %d, in row %u of %u.", p.number, row + 1,
            p.layout.input.height);
}

bool reserveRuns(const Page& p)
{
    RowBuffer* rows = p.rows;
    const size_t need = size_t{p.rowsPerRun} * p.inLength;
    if (rows->bytes && rows->capacity >= need)
        return true;
    rows->bytes.reset();
    rows->capacity = 0;
    rows->bytes.reset(new (std::nothrow) unsigned char[need]);
    if (!rows->bytes) {
        kzLogf(p.log, KZ_LOG_ERROR, "unable to allocate %zu bytes for pixel rows.", need);
        return false;
    }
    rows->capacity = need;
    return true;
}

// Fewer than length bytes only at the end of the input or after a read error (*error).
size_t readFully(int fd, unsigned char* to, size_t length, int* error)
{
    size_t got = 0;
    while (got < length) {
        ssize_t n = read(fd, to + got, length - got);
        if (n > 0) {
            got += static_cast<size_t>(n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            *error = errno;
            break;
        }
    }
    return got;
}

// Writes the kept parts of the rows first to first + count - 1, held in run.
bool writeKept(const Page& p, unsigned char* run, uint32_t first, uint32_t count)
{
    const uint32_t from = std::max(first, p.keepFirst);
    const uint32_t to = std::min(first + count, p.keepEnd);
    if (from >= to || p.outLength == 0)
        return true;
    unsigned char* start = run + size_t{from - first} * p.inLength + p.layout.rowOffset;
    iovec iov[kMaxRowsPerRun];
    int n = 0;
    if (p.outLength == p.inLength) {
        iov[n++] = {start, size_t{to - from} * p.inLength};  // rows not cut across follow each other
    } else {
        for (uint32_t row = from; row < to; ++row, start += p.inLength)
            iov[n++] = {start, p.outLength};
    }
    if (p.out->write(iov, n))
        return true;
    reportWriteError(p.log);
    return false;
}

// A run of a regular file is mapped rather than read: its kept parts then go
// from the page cache to the output without a copy of ours. Mapped with its
// page tables filled at once, which costs less than a fault every 64 KiB.
class MappedRun {
public:
    MappedRun() = default;
    ~MappedRun() { unmap(); }
    MappedRun(MappedRun&& other) noexcept : base_(other.base_), length_(other.length_), bytes_(other.bytes_)
    {
        other.base_ = MAP_FAILED;
        other.bytes_ = nullptr;
    }
    MappedRun& operator=(MappedRun&& other) noexcept
    {
        if (this != &other) {
            unmap();
            base_ = other.base_;
            length_ = other.length_;
            bytes_ = other.bytes_;
            other.base_ = MAP_FAILED;
            other.bytes_ = nullptr;
        }
        return *this;
    }
    MappedRun(const MappedRun&) = delete;
    MappedRun& operator=(const MappedRun&) = delete;

    // Maps up to want bytes from the file's position on and moves the position
    // past them; the bytes mapped (fewer at the end of the file), or -1.
    int64_t map(int fd, size_t want)
    {
        unmap();
        struct stat st;
        const off_t at = lseek(fd, 0, SEEK_CUR);
        if (at < 0 || fstat(fd, &st) != 0)
            return -1;
        const size_t there = static_cast<size_t>(std::clamp<int64_t>(st.st_size - at, 0, static_cast<int64_t>(want)));
        if (there == 0)
            return 0;
        const off_t start = at - at % sysconf(_SC_PAGESIZE);
        length_ = static_cast<size_t>(at - start) + there;
        base_ = mmap(nullptr, length_, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, start);
        if (base_ == MAP_FAILED || lseek(fd, at + static_cast<off_t>(there), SEEK_SET) < 0)
            return -1;
        bytes_ = static_cast<unsigned char*>(base_) + (at - start);
        return static_cast<int64_t>(there);
    }
    unsigned char* bytes() const { return bytes_; }

private:
    void unmap()
    {
        if (base_ != MAP_FAILED)
            munmap(base_, length_);
        base_ = MAP_FAILED;
    }

    void* base_ = MAP_FAILED;
    size_t length_ = 0;
    unsigned char* bytes_ = nullptr;
};

// Reads the rows first to end - 1 a run at a time and writes their kept parts.
bool copyRuns(const Page& p, uint32_t first, uint32_t end)
{
    for (uint32_t row = first; row < end;) {
        const uint32_t count = std::min(p.rowsPerRun, end - row);
        const size_t want = size_t{count} * p.inLength;
        MappedRun mapped;
        unsigned char* run = p.rows->bytes.get();
        int error = 0;
        int64_t got = p.rows->mapInput ? mapped.map(p.inFd, want) : -1;
        if (got >= 0) {
            run = mapped.bytes();
        } else {
            p.rows->mapInput = false;
            got = static_cast<int64_t>(readFully(p.inFd, run, want, &error));
        }
        const auto whole = static_cast<uint32_t>(static_cast<size_t>(got) / p.inLength);
        if (!writeKept(p, run, row, whole))
            return false;
        if (static_cast<size_t>(got) < want) {
            reportMissingRow(p, row + whole, error);
            return false;
        }
        row += count;
    }
    return true;
}

bool isStream(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

// Bytes the input holds beyond its position right now, or -1 when it cannot tell.
int64_t bytesWaiting(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return -1;
    if (S_ISREG(st.st_mode)) {
        off_t at = lseek(fd, 0, SEEK_CUR);
        return at < 0 ? -1 : std::max<int64_t>(0, st.st_size - at);
    }
    int n = 0;  // pipes, FIFOs and sockets
    return ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

// splice() needs a pipe on one side; sendfile() takes a file on the input side.
ssize_t moveInKernel(int inFd, int outFd, size_t length)
{
    ssize_t n = splice(inFd, nullptr, outFd, nullptr, length, SPLICE_F_MOVE);
    if (n < 0 && errno == EINVAL)
        n = sendfile(outFd, inFd, nullptr, length);
    return n;
}

// The rows first to end - 1, all kept and not cut across, moved as they are.
// Only rows already whole in the input are moved; while less than a row waits,
// one row is read the ordinary way, which waits for it or finds the end.
bool moveRows(const Page& p, uint32_t first, uint32_t end)
{
    for (uint32_t row = first; row < end;) {
        const int64_t waiting = p.rows->zeroCopy && p.out->descriptor() >= 0 ? bytesWaiting(p.inFd) : -1;
        if (waiting < 0)
            return copyRuns(p, row, end);
        const auto count
            = static_cast<uint32_t>(std::min<int64_t>(waiting / static_cast<int64_t>(p.inLength), end - row));
        if (count == 0) {
            if (!copyRuns(p, row, row + 1))
                return false;
            ++row;
            continue;
        }
        const size_t length = size_t{count} * p.inLength;
        for (size_t moved = 0; moved < length;) {
            ssize_t n = moveInKernel(p.inFd, p.out->descriptor(), length - moved);
            if (n > 0) {
                moved += static_cast<size_t>(n);
            } else if (n == 0) {  // the input shrank under us
                reportMissingRow(p, row + static_cast<uint32_t>(moved / p.inLength), 0);
                return false;
            } else if (errno == EINTR || (errno == EAGAIN && p.out->waitForRoom())) {
                continue;
            } else if (moved == 0 && (errno == EINVAL || errno == ENOSYS)) {
                p.rows->zeroCopy = false;  // these descriptors take neither; copy from now on
                return copyRuns(p, row, end);
            } else {
                reportWriteError(p.log);
                return false;
            }
        }
        row += count;
    }
    return true;
}

}  // namespace

bool copyPageRows(int inFd, int outFd, const PageLayout& layout, RowBuffer* rows, int32_t pageNumber, const KzLog* log)
{
    DescriptorSink out(outFd);
    return copyPageRows(inFd, &out, layout, rows, pageNumber, log);
}

bool copyPageRows(
    int inFd, ByteSink* out, const PageLayout& layout, RowBuffer* rows, int32_t pageNumber, const KzLog* log)
{
    const PageGeometry& in = layout.input;
    // Rows of zero bytes carry nothing to read or write, and a page without
    // rows needs no buffer, however wide it is.
    if (in.bytesPerLine == 0 || in.height == 0)
        return true;
    const auto inLength = static_cast<size_t>(in.bytesPerLine);
    const uint32_t keepFirst = layout.crop.top;
    const uint32_t keepEnd = in.height - layout.crop.bottom;
    const size_t runBytes = isStream(inFd) ? std::min(rows->runBytes, kPipeRunBytes) : rows->runBytes;
    const auto perRun = static_cast<uint32_t>(std::clamp<size_t>(runBytes / inLength, 1, kMaxRowsPerRun));
    const Page p{inFd, out, layout, rows, pageNumber, log, inLength, static_cast<size_t>(layout.output.bytesPerLine),
        keepFirst, keepEnd, std::min(perRun, in.height)};
    if (!reserveRuns(p))
        return false;
    if (p.outLength != p.inLength || !rows->zeroCopy || keepFirst >= keepEnd)
        return copyRuns(p, 0, in.height);
    // Not cut across: the kept rows are one stretch of the input.
    return copyRuns(p, 0, keepFirst) && moveRows(p, keepFirst, keepEnd) && copyRuns(p, keepEnd, in.height);
}

bool writeAll(int fd, const void* bytes, size_t length)
{
    DescriptorSink out(fd);
    return writeAll(&out, bytes, length);
}

void enlargePipe(int fd)
{
    int size = fcntl(fd, F_GETPIPE_SZ);
    if (size >= 0 && size < kPipeBytes)
        fcntl(fd, F_SETPIPE_SZ, kPipeBytes);
}

}  // namespace kzraster
