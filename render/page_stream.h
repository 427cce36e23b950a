// SPDX-License-Identifier: Apache-2.0
// The printer stream made from a stream of PPM pages as Ghostscript writes
// it, bytes cut anywhere: each page's header is read as ppmtokzraster reads
// it, the page cut to the imageable box as kzraster's page geometry cuts it.
// A page's raster header and its first kept rows are copied into one of the
// stream writer's buffers and held until it is full, so that a page lost
// early writes nothing of itself. After that, whole rows handed in leave
// straight from the caller's bytes in one writev per write, before it
// returns: copying each 600 dpi row once more cost more than the write. Only
// rows cut across writes are still gathered in a buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "page_geometry.h"
#include "ppm_header_push.h"
#include "stream_writer.h"

namespace kzrender {

// Small enough that the rows copied into a buffer are still in the cache when
// they are written, large enough that a 600 dpi page takes few writes.
constexpr size_t kChunkBytes = 256u << 10;
constexpr int kChunks = 4;

struct StreamSetup {
    kzraster::ImageableBox box;  // points from the paper's lower left corner
    int32_t resolution = 0;      // dots per inch, both directions
    int outFd = -1;
    size_t chunkBytes = kChunkBytes;
    int chunks = kChunks;
    std::function<void(int32_t page)> pageDone = nullptr;  // a page has been written whole
};

class PageStream {
public:
    explicit PageStream(const StreamSetup& setup);

    // The next bytes of the PPM stream. False once the stream has failed
    // (see error()): nothing more is written.
    bool write(const char* bytes, size_t length);
    // The PPM stream has ended: false when that loses a page (or it failed before).
    bool finish();

    // A one-line reason once a page could not be written whole; empty before.
    const std::string& error() const { return error_; }
    int32_t pagesWritten() const { return pages_; }

private:
    enum class State { Header, Rows, Rest, Failed };

    bool headerBytes(const unsigned char* bytes, size_t length, size_t* used);
    bool startPage();
    size_t rowBytes(const unsigned char* bytes, size_t length);
    size_t wholeRows(const unsigned char* bytes, size_t length);
    bool endRow();
    bool endPage();
    bool send();
    bool fail(const std::string& why);
    bool failWrite();

    StreamSetup setup_;
    StreamWriter writer_;
    PpmHeaderPush header_;
    State state_ = State::Header;
    kzraster::PageLayout layout_{};
    Chunk* chunk_ = nullptr;    // being filled
    bool headerWaits_ = false;  // the page's raster header goes with the next chunk
    bool direct_ = false;       // the page's first chunk has gone: whole rows leave from the caller's bytes
    int writeError_ = 0;        // errno of a failed write of whole rows
    uint32_t perChunk_ = 0;     // kept rows a chunk takes
    size_t inBytes_ = 0;        // bytes of an input row
    size_t kept_ = 0;           // bytes written of each kept row
    uint32_t row_ = 0;          // input row being read
    size_t inRow_ = 0;          // bytes of it read so far
    int32_t pages_ = 0;
    std::string error_;
};

}  // namespace kzrender
