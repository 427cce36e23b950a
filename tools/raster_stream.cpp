// SPDX-License-Identifier: Apache-2.0
#include "raster_stream.h"

namespace kzraster {
namespace {

// What makes a header one that a printer can take, or an empty text.
std::string headerProblem(const RasterPageHeader& h)
{
    if (h.bitsPerPixel <= 0 || h.bitsPerPixel % 8 != 0)
        return "bitsPerPixel is not a whole number of bytes";
    // Both sides are widened to 64 bits so that a large width cannot wrap round to a matching
    // value. The division is exact because the check above has already run: 24 bits and a width of
    // 13 give 3 * 13 = 39.
    if (h.bytesPerLine < 0 || static_cast<int64_t>(h.bytesPerLine) != int64_t{h.bitsPerPixel / 8} * h.width)
        return "bytesPerLine does not match width and bitsPerPixel";
    if (static_cast<int64_t>(h.bytesPerPage) != int64_t{h.bytesPerLine} * h.height)
        return "bytesPerPage does not match bytesPerLine and height";
    if (h.landscape != (h.width > h.height ? 1u : 0u))
        return "landscape does not match width and height";
    if (h.constants[0] != 0 || h.constants[1] != 1 || h.constants[2] != 0)
        return "the last three words are not 0, 1, 0";
    return {};
}

}  // namespace

StreamStatus RasterStreamReader::broken(const std::string& what)
{
    problem_ = "page " + std::to_string(pageNumber_) + ": " + what;
    return StreamStatus::Broken;
}

StreamStatus RasterStreamReader::nextPage(RasterPageHeader* header)
{
    // Rows the caller left unread still lie ahead in the stream; without this step their bytes
    // would be decoded as a header. When skipRows fails it has already set the problem text.
    if (!skipRows())
        return StreamStatus::Broken;
    unsigned char bytes[kRasterHeaderSize];
    size_t got = std::fread(bytes, 1, sizeof bytes, in_);
    // Zero bytes without a read error is the clean end, and pageNumber_ then stays at the last
    // page.
    if (got == 0 && !std::ferror(in_))
        return StreamStatus::End;
    // Counted before the header is checked, so that a fault in the second header is reported as
    // page 2.
    ++pageNumber_;
    if (got < sizeof bytes) {
        if (std::ferror(in_))
            return broken("read error in the page header");
        return broken("the stream ends inside the page header, after " + std::to_string(got) + " of "
            + std::to_string(kRasterHeaderSize) + " bytes");
    }
    header_ = decodeRasterHeader(bytes);
    std::string problem = headerProblem(header_);
    if (!problem.empty())
        return broken(problem);
    // A page of width 0 has no row bytes whatever its height, so readRow and skipRows must find
    // nothing to do.
    rowsLeft_ = header_.bytesPerLine > 0 ? header_.height : 0;
    *header = header_;
    return StreamStatus::Page;
}

bool RasterStreamReader::readRow(unsigned char* row)
{
    if (rowsLeft_ == 0)
        return false;
    size_t length = static_cast<size_t>(header_.bytesPerLine);
    size_t got = std::fread(row, 1, length, in_);
    if (got < length) {
        // rowsLeft_ still counts the row being read: with height 3 and 2 rows left, this is row 2.
        uint32_t rowNumber = header_.height - rowsLeft_ + 1;
        broken("the stream ends inside row " + std::to_string(rowNumber) + " of " + std::to_string(header_.height)
            + ", after " + std::to_string(got) + " of " + std::to_string(length) + " bytes");
        return false;
    }
    --rowsLeft_;
    return true;
}

bool RasterStreamReader::skipRows()
{
    if (rowsLeft_ == 0)
        return true;
    // The message counts from the start of the page, including rows that readRow took. If 7 of 12
    // bytes arrive, left drops from 12 to 5, and 12 - 5 gives 7.
    const uint64_t expected = uint64_t{header_.height} * static_cast<uint64_t>(header_.bytesPerLine);
    uint64_t left = uint64_t{rowsLeft_} * static_cast<uint64_t>(header_.bytesPerLine);
    while (left > 0) {
        size_t want = left < chunk_.size() ? static_cast<size_t>(left) : chunk_.size();
        size_t got = std::fread(chunk_.data(), 1, want, in_);
        left -= got;
        if (got < want) {
            broken("the stream ends after " + std::to_string(expected - left) + " of the page's "
                + std::to_string(expected) + " bytes of rows");
            return false;
        }
    }
    rowsLeft_ = 0;
    return true;
}

}  // namespace kzraster
