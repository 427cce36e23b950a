// SPDX-License-Identifier: Apache-2.0
// The printer stream built from the rectangles a renderer fills: for each
// page (and each copy of it) the raster header, then the rows inside the
// imageable box, cut as kzraster's page geometry cuts a PPM page. Only the
// kept rows are asked for, whole and at the device's own row stride, straight
// into a buffer of the stream writer; their kept parts leave in one writev
// per buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "page_geometry.h"
#include "stream_writer.h"

namespace kzrender {

// Small enough that the rows drawn into a buffer are still in the cache when
// they are written, large enough that a 600 dpi page takes few writes.
constexpr size_t kChunkBytes = 256u << 10;
constexpr int kChunks = 4;

struct StreamSetup {
    kzraster::ImageableBox box;  // points from the paper's lower left corner
    int32_t resolution = 0;      // dots per inch, both directions
    int copies = 1;              // each page goes out this often, one copy after the other
    int outFd = -1;
    size_t chunkBytes = kChunkBytes;
    int chunks = kChunks;
    std::function<void(int32_t page)> pageDone = nullptr;  // a page (one copy) has been written whole
};

// Where the renderer puts the next rows: pixel (x, y) of the page lands at
// memory, each row raster bytes after the one before. Rows are asked for
// whole (x is 0), so no reading of a pixel offset can shift them, and at the
// device's row stride: Ghostscript 10.0 puts the rows of a rectangle's later
// bands at its own stride, whatever raster it was given.
struct PageRectangle {
    unsigned char* memory = nullptr;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int raster = 0;
};

class PageStream {
public:
    explicit PageStream(const StreamSetup& setup);

    // The page size the renderer's device has now, for the pages that follow,
    // and the bytes from one of its rows to the next.
    void setPageSize(int width, int height, int raster);
    // The copies of the page about to begin, as the document set them; 0
    // leaves the job's copies.
    void setPageCopies(int copies) { pageCopies_ = copies; }

    // Called while a page is put out: each call says the rectangle handed out
    // by the call before has been filled. Returns true with the next
    // rectangle, or false when the page (every copy) has gone out or the
    // stream failed (see error()).
    bool nextRectangle(PageRectangle* rect);

    // A one-line reason once a page could not be written whole; empty before.
    const std::string& error() const { return error_; }
    int32_t pagesWritten() const { return pages_; }
    // True from a page's first rectangle until it has gone out.
    bool insidePage() const { return inPage_; }

private:
    bool startPage();
    void startCopy();
    bool send();
    bool fail(const std::string& why);
    bool failWrite();

    StreamSetup setup_;
    StreamWriter writer_;
    int width_ = 0;
    int height_ = 0;
    int raster_ = 0;
    kzraster::PageLayout layout_{};
    Chunk* chunk_ = nullptr;    // being filled
    bool headerWaits_ = false;  // the copy's header goes with the next chunk
    uint32_t perChunk_ = 0;     // rows of this page a chunk takes
    size_t stride_ = 0;         // bytes from one row to the next
    uint32_t row_ = 0;          // next row of the page to ask for
    uint32_t end_ = 0;          // one past the last kept row
    uint32_t asked_ = 0;        // rows handed out by the last rectangle
    int copy_ = 0;
    int copies_ = 1;      // of the page being written
    int pageCopies_ = 0;  // of the next page, when the document set them
    bool inPage_ = false;
    int32_t pages_ = 0;
    std::string error_;
};

}  // namespace kzrender
