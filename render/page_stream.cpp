// SPDX-License-Identifier: Apache-2.0
#include "page_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/uio.h>

#include "byte_sink.h"

namespace kzrender {

using kzraster::PageHeaderStatus;

// Turns PPM bytes into raster pages as a state machine: Header until a header is complete, Rows
// until the last input row, then Header again; Rest ignores what follows the last page, and Failed
// is final. write gives the bytes to the reader for the current state and moves on by what it
// took. Rows gather in chunk_, which send hands to the writer; once a page's first full chunk has
// gone, whole rows go straight to the descriptor instead. Both ways end at the same descriptor, so
// the writer is drained before each direct write.
PageStream::PageStream(const StreamSetup& setup) : setup_(setup), writer_(setup.outFd, std::max(1, setup.chunks)) { }

bool PageStream::fail(const std::string& why)
{
    // The first reason is kept, since later failures are often only its consequences.
    if (error_.empty())
        error_ = why;
    state_ = State::Failed;
    return false;
}

bool PageStream::failWrite()
{
    // A direct write leaves its errno in writeError_, a buffered one in the writer. With neither
    // set, what failed was taking a chunk, so the message speaks of memory.
    const int error = writeError_ != 0 ? writeError_ : writer_.error();
    return fail(error != 0 ? std::string("unable to write the raster output: ") + std::strerror(error)
                           : "cannot allocate " + std::to_string(size_t{perChunk_} * kept_) + " bytes for pixel rows");
}

// Hands the chunk being filled, if any, to the writer.
bool PageStream::send()
{
    // A page without kept rows has no chunk when it ends, so a minimal one is taken to carry its
    // header.
    if (headerWaits_ && !chunk_ && !(chunk_ = writer_.take(1)))
        return failWrite();
    if (!chunk_)
        return true;
    if (headerWaits_) {
        kzraster::encodeRasterHeader(layout_.output, chunk_->header);
        chunk_->withHeader = true;
        headerWaits_ = false;
    }
    chunk_->stride = kept_;
    chunk_->keptOffset = 0;
    chunk_->keptBytes = kept_;
    writer_.send(chunk_);
    // The chunk is the writer's from here on; the next kept row that is gathered takes a new one.
    chunk_ = nullptr;
    return true;
}

bool PageStream::startPage()
{
    const int32_t number = pages_ + 1;
    const kzraster::PpmPageHeader& page = header_.header();
    const std::string size = std::to_string(page.width) + " x " + std::to_string(page.height) + " pixels";
    switch (kzraster::layoutPage(page, setup_.box, setup_.resolution, &layout_)) {
    case kzraster::PageCheck::Fits:
        break;
    case kzraster::PageCheck::UnsupportedMaxval:
        return fail("page " + std::to_string(number) + " has PPM maxval " + std::to_string(page.maxval)
            + "; only 255 and 65535 are supported");
    case kzraster::PageCheck::TooLarge:
        return fail("page " + std::to_string(number) + " is too large (" + size + ")");
    case kzraster::PageCheck::NegativeSize:
        return fail("page " + std::to_string(number) + " has an invalid size of " + size);
    }
    inBytes_ = layout_.input.bytesPerLine;
    kept_ = layout_.output.bytesPerLine;
    // With chunks of 262144 bytes and 15000 kept bytes a row, 17 rows fit, unless
    // kMostRowsPerChunk is lower. A row larger than the chunk size still gets a chunk of one row,
    // and a kept width of 0 must not reach the division.
    perChunk_ = kept_ == 0 ? kMostRowsPerChunk
                           : static_cast<uint32_t>(std::clamp<size_t>(setup_.chunkBytes / kept_, 1, kMostRowsPerChunk));
    headerWaits_ = true;
    // Each page starts buffered again, because its header has to leave ahead of its rows.
    direct_ = false;
    row_ = 0;
    inRow_ = 0;
    state_ = State::Rows;
    // A page without pixel bytes is its header alone.
    return inBytes_ != 0 && layout_.input.height != 0 ? true : endPage();
}

bool PageStream::endPage()
{
    // The page leaves whole before it counts.
    if (!send())
        return false;
    if (!writer_.drain())
        return failWrite();
    ++pages_;
    if (setup_.pageDone)
        setup_.pageDone(pages_);
    header_.reset();
    state_ = State::Header;
    return true;
}

bool PageStream::headerBytes(const unsigned char* bytes, size_t length, size_t* used)
{
    // The header is not complete: feed has taken all the bytes and goes on from there at the next
    // write.
    if (!header_.feed(bytes, length, used))
        return true;
    const int32_t number = pages_ + 1;
    switch (header_.status()) {
    case PageHeaderStatus::Read:
        return startPage();
    case PageHeaderStatus::NoFurtherPage:
        // As the raster filter does: what follows the last page is not read.
        state_ = State::Rest;
        return true;
    case PageHeaderStatus::TooLong:
        // The reader gives up when it has counted kTokenBufferSize - 1 bytes, so the longest that
        // passes is one byte shorter.
        return fail("the header of page " + std::to_string(number) + " has a token or comment longer than "
            + std::to_string(kzraster::kTokenBufferSize - 2) + " bytes at its " + header_.item());
    default:
        return fail("the header of page " + std::to_string(number) + " has no number for its " + header_.item());
    }
}

bool PageStream::endRow()
{
    // With 10 input rows, 2 cropped at the top and 3 at the bottom, rows 2 to 6 are kept.
    const bool kept = row_ >= layout_.crop.top && row_ < layout_.input.height - layout_.crop.bottom;
    inRow_ = 0;
    // chunk_ is set here, as rowBytes took it for this same row. A chunk that is not full at the
    // last row is sent by endPage.
    if (kept && kept_ > 0 && ++chunk_->rows == perChunk_) {
        if (!send())
            return false;
        direct_ = true;
    }
    return ++row_ < layout_.input.height || endPage();
}

// Writes the kept part of the whole rows at the start of bytes, a row being
// read from its start; returns the bytes taken.
size_t PageStream::wholeRows(const unsigned char* bytes, size_t length)
{
    // The count is bounded by the whole rows at hand, the rows left in the page, and the size of
    // iov, which gets at most one entry per row. Rows beyond that are taken in the next round of
    // write's loop.
    const uint32_t rows = static_cast<uint32_t>(
        std::min<size_t>({length / inBytes_, layout_.input.height - row_, size_t{kMostRowsPerChunk}}));
    const uint32_t keptEnd = layout_.input.height - layout_.crop.bottom;
    iovec iov[kMostRowsPerChunk];
    int count = 0;
    for (uint32_t i = 0; i < rows; ++i) {
        const uint32_t row = row_ + i;
        if (row < layout_.crop.top || row >= keptEnd)
            continue;
        unsigned char* start = const_cast<unsigned char*>(bytes) + size_t{i} * inBytes_ + layout_.rowOffset;
        // Three uncropped rows of 3000 bytes become one entry of 9000; cropped to 2400 bytes each,
        // they leave gaps and stay three entries.
        if (count > 0 && static_cast<unsigned char*>(iov[count - 1].iov_base) + iov[count - 1].iov_len == start)
            iov[count - 1].iov_len += kept_;  // rows not cut across follow each other
        else
            iov[count++] = {start, kept_};
    }
    if (count > 0) {
        // What was gathered before goes first.
        if (!send())
            return 0;
        // Chunks already handed to the writer must be out before this thread writes to the same
        // descriptor, or later rows would overtake them.
        if (!writer_.drain()) {
            failWrite();
            return 0;
        }
        if (!kzraster::DescriptorSink(setup_.outFd).write(iov, count)) {
            // The value must not be 0, or failWrite would report a lack of memory.
            writeError_ = errno != 0 ? errno : EIO;
            failWrite();
            return 0;
        }
    }
    row_ += rows;
    // A failure in here is not lost: it sets State::Failed, which write checks after this call.
    if (row_ == layout_.input.height)
        endPage();
    return size_t{rows} * inBytes_;
}

// Takes up to the end of the row being read; returns the bytes taken.
size_t PageStream::rowBytes(const unsigned char* bytes, size_t length)
{
    const size_t n = std::min(inBytes_ - inRow_, length);
    const bool kept = row_ >= layout_.crop.top && row_ < layout_.input.height - layout_.crop.bottom;
    if (kept && kept_ > 0) {
        if (!chunk_ && !(chunk_ = writer_.take(size_t{perChunk_} * kept_))) {
            failWrite();
            return 0;
        }
        const size_t first = layout_.rowOffset;
        const size_t from = std::max(inRow_, first);
        // Copies only where the piece overlaps the kept columns. With rowOffset 30, kept_ 60,
        // inRow_ 20 and n 50, from is 30 and to is 70: 40 bytes, starting 10 into the piece, go to
        // the start of the kept row.
        const size_t to = std::min(inRow_ + n, first + kept_);
        if (from < to)
            std::memcpy(chunk_->bytes.get() + size_t{chunk_->rows} * kept_ + (from - first), bytes + (from - inRow_),
                to - from);
    }
    inRow_ += n;
    return n;
}

bool PageStream::write(const char* text, size_t length)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    while (length > 0) {
        size_t used = 0;
        switch (state_) {
        case State::Failed:
            return false;
        case State::Rest:
            return true;
        case State::Header:
            if (!headerBytes(bytes, length, &used))
                return false;
            break;
        case State::Rows:
            // Only at the start of a row can whole rows be taken; the rest of a row cut by the
            // last write goes through rowBytes first.
            if (direct_ && inRow_ == 0 && length >= inBytes_) {
                used = wholeRows(bytes, length);
                if (state_ == State::Failed)
                    return false;
                break;
            }
            used = rowBytes(bytes, length);
            if (state_ == State::Failed || (inRow_ == inBytes_ && !endRow()))
                return false;
            break;
        }
        bytes += used;
        length -= used;
    }
    return state_ != State::Failed;
}

bool PageStream::finish()
{
    const int32_t number = pages_ + 1;
    switch (state_) {
    case State::Failed:
        return false;
    case State::Rest:
        return true;
    case State::Rows:
        return fail("the input ends inside page " + std::to_string(number));
    case State::Header:
        break;
    }
    // The input may end after a complete page or before a whole magic; once the magic has been
    // read, a page has begun and would be lost.
    if (header_.atEnd() == PageHeaderStatus::NoFurtherPage)
        return true;
    return fail("the input ends inside the header of page " + std::to_string(number));
}

}  // namespace kzrender
