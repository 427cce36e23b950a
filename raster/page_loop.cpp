#include "page_loop.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <unistd.h>

#include "page_geometry.h"
#include "ppm_header.h"
#include "raster_header.h"

namespace kzraster {
namespace {

void reportWriteError()
{
    std::fprintf(stderr, "ERROR: unable to write the raster output: %s\n", std::strerror(errno));
}

bool checkPage(const PpmPageHeader& ppm, PageCheck check, int32_t pageNumber)
{
    switch (check) {
    case PageCheck::Fits:
        return true;
    case PageCheck::UnsupportedMaxval:
        std::fprintf(
            stderr, "ERROR: page %d has PPM maxval %d; only 255 and 65535 are supported.\n", pageNumber, ppm.maxval);
        return false;
    case PageCheck::NegativeSize:
        std::fprintf(
            stderr, "ERROR: page %d has an invalid size of %d x %d pixels.\n", pageNumber, ppm.width, ppm.height);
        return false;
    case PageCheck::TooLarge:
        std::fprintf(stderr, "ERROR: page %d is too large (%d x %d pixels).\n", pageNumber, ppm.width, ppm.height);
        return false;
    }
    return false;
}

bool writeHeader(FILE* out, const RasterPageHeader& header)
{
    unsigned char bytes[kRasterHeaderSize];
    encodeRasterHeader(header, bytes);
    if (std::fwrite(bytes, 1, sizeof bytes, out) == sizeof bytes)
        return true;
    reportWriteError();
    return false;
}

bool reserveRow(RowBuffer* rows, uint32_t bytesPerLine)
{
    if (rows->bytes && rows->capacity >= bytesPerLine)
        return true;
    rows->bytes.reset();
    rows->capacity = 0;
    rows->bytes.reset(new (std::nothrow) unsigned char[bytesPerLine]);
    if (!rows->bytes) {
        std::fprintf(stderr, "ERROR: unable to allocate %u bytes for a pixel row.\n", bytesPerLine);
        return false;
    }
    rows->capacity = bytesPerLine;
    return true;
}

bool readRow(int inFd, unsigned char* row, size_t length, int32_t pageNumber, uint32_t rowIndex, uint32_t rowCount)
{
    size_t got = 0;
    while (got < length) {
        ssize_t n = read(inFd, row + got, length - got);
        if (n > 0) {
            got += static_cast<size_t>(n);
        } else if (n == 0) {
            std::fprintf(
                stderr, "ERROR: the input ends inside page %d, in row %u of %u.\n", pageNumber, rowIndex + 1, rowCount);
            return false;
        } else if (errno != EINTR) {
            std::fprintf(stderr, "ERROR: unable to read page %d: %s\n", pageNumber, std::strerror(errno));
            return false;
        }
    }
    return true;
}

// Every input row is read; those inside the crop window are written.
bool copyRows(int inFd, FILE* out, const PageLayout& layout, unsigned char* row, int32_t pageNumber)
{
    const PageGeometry& in = layout.input;
    // Rows of zero bytes carry nothing to read or write.
    if (in.bytesPerLine == 0)
        return true;
    const size_t inLength = static_cast<size_t>(in.bytesPerLine);
    const size_t outLength = static_cast<size_t>(layout.output.bytesPerLine);
    for (uint32_t i = 0; i < in.height; ++i) {
        if (!readRow(inFd, row, inLength, pageNumber, i, in.height))
            return false;
        if (i >= layout.crop.top && in.height - i > layout.crop.bottom
            && std::fwrite(row + layout.rowOffset, 1, outLength, out) != outLength) {
            reportWriteError();
            return false;
        }
    }
    return true;
}

}  // namespace

int convertPages(int inFd, FILE* out, const ppd_size_t& size, int32_t resolution, RowBuffer* rows)
{
    const ImageableBox box{size.left, size.bottom, size.right, size.top};
    char token[kTokenBufferSize];
    for (int32_t pageNumber = 1;; ++pageNumber) {
        PpmPageHeader ppm;
        switch (readPageHeader(inFd, token, &ppm)) {
        case PageHeaderStatus::NoFurtherPage:
            return 0;
        case PageHeaderStatus::Truncated:
            std::fprintf(stderr, "ERROR: the input ends inside the header of page %d.\n", pageNumber);
            return 1;
        case PageHeaderStatus::ReadError:
            std::fprintf(stderr, "ERROR: unable to read page %d: %s\n", pageNumber, std::strerror(errno));
            return 1;
        case PageHeaderStatus::Read:
            break;
        }
        PageLayout layout;
        if (!checkPage(ppm, layoutPage(ppm, box, resolution, &layout), pageNumber))
            return 1;
        if (!writeHeader(out, layout.output))
            return 1;
        // A page without rows needs no row buffer, however wide it is.
        if (layout.input.height > 0 && !reserveRow(rows, static_cast<uint32_t>(layout.input.bytesPerLine)))
            return 1;
        if (!copyRows(inFd, out, layout, rows->bytes.get(), pageNumber))
            return 1;
        if (std::fflush(out) != 0) {
            reportWriteError();
            return 1;
        }
    }
}

}  // namespace kzraster
