// SPDX-License-Identifier: Apache-2.0
#include "page_stream.h"

#include <algorithm>
#include <cstring>

namespace kzrender {

PageStream::PageStream(const StreamSetup& setup) : setup_(setup), writer_(setup.outFd, std::max(1, setup.chunks))
{
    if (setup_.copies < 1)
        setup_.copies = 1;
}

void PageStream::setPageSize(int width, int height, int raster)
{
    width_ = width;
    height_ = height;
    raster_ = raster;
}

bool PageStream::fail(const std::string& why)
{
    if (error_.empty())
        error_ = why;
    inPage_ = false;
    return false;
}

bool PageStream::failWrite()
{
    const int error = writer_.error();
    return fail(error != 0
            ? std::string("cannot write the raster stream: ") + std::strerror(error)
            : "cannot allocate " + std::to_string(size_t{perChunk_} * stride_) + " bytes for pixel rows");
}

// Hands the chunk being filled, if any, to the writer.
bool PageStream::send()
{
    if (headerWaits_ && !chunk_ && !(chunk_ = writer_.take(1)))
        return failWrite();
    if (!chunk_)
        return true;
    if (headerWaits_) {
        kzraster::encodeRasterHeader(layout_.output, chunk_->header);
        chunk_->withHeader = true;
        headerWaits_ = false;
    }
    chunk_->stride = stride_;
    chunk_->keptOffset = layout_.rowOffset;
    chunk_->keptBytes = static_cast<size_t>(layout_.output.bytesPerLine);
    writer_.send(chunk_);
    chunk_ = nullptr;
    return true;
}

bool PageStream::startPage()
{
    const int32_t number = pages_ + 1;
    const kzraster::PpmPageHeader page{width_, height_, 255};
    switch (kzraster::layoutPage(page, setup_.box, setup_.resolution, &layout_)) {
    case kzraster::PageCheck::Fits:
        break;
    case kzraster::PageCheck::TooLarge:
        return fail("page " + std::to_string(number) + " is too large (" + std::to_string(width_) + " x "
            + std::to_string(height_) + " pixels)");
    default:
        return fail("page " + std::to_string(number) + " has an invalid size of " + std::to_string(width_) + " x "
            + std::to_string(height_) + " pixels");
    }
    if (raster_ < layout_.input.bytesPerLine)
        return fail("page " + std::to_string(number) + " has rows of " + std::to_string(raster_) + " bytes for "
            + std::to_string(width_) + " pixels");
    stride_ = static_cast<size_t>(raster_);
    perChunk_ = stride_ == 0
        ? kMostRowsPerChunk
        : static_cast<uint32_t>(std::clamp<size_t>(setup_.chunkBytes / stride_, 1, kMostRowsPerChunk));
    copy_ = 0;
    copies_ = pageCopies_ > 0 ? pageCopies_ : setup_.copies;
    inPage_ = true;
    startCopy();
    return true;
}

void PageStream::startCopy()
{
    headerWaits_ = true;
    row_ = layout_.crop.top;
    end_ = layout_.input.height - layout_.crop.bottom;
    // Rows of no bytes carry nothing to render or write.
    if (layout_.output.bytesPerLine == 0)
        row_ = end_;
    asked_ = 0;
}

bool PageStream::nextRectangle(PageRectangle* rect)
{
    if (!inPage_) {
        if (!error_.empty() || !startPage())
            return false;
    } else {
        chunk_->rows += asked_;
        row_ += asked_;
        asked_ = 0;
    }
    for (;;) {
        if (row_ < end_) {
            if (chunk_ && chunk_->rows == perChunk_ && !send())
                return false;
            if (!chunk_ && !(chunk_ = writer_.take(size_t{perChunk_} * stride_)))
                return failWrite();
            asked_ = std::min(perChunk_ - chunk_->rows, end_ - row_);
            rect->memory = chunk_->bytes.get() + size_t{chunk_->rows} * stride_;
            rect->x = 0;
            rect->y = static_cast<int>(row_);
            rect->width = static_cast<int>(layout_.input.width);
            rect->height = static_cast<int>(asked_);
            rect->raster = static_cast<int>(stride_);
            return true;
        }
        // This copy is complete: it leaves whole before it counts.
        if (!send())
            return false;
        if (!writer_.drain())
            return failWrite();
        ++pages_;
        if (setup_.pageDone)
            setup_.pageDone(pages_);
        if (++copy_ >= copies_) {
            inPage_ = false;
            return false;
        }
        startCopy();
    }
}

}  // namespace kzrender
