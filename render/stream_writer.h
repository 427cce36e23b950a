// SPDX-License-Identifier: Apache-2.0
// The writes of rows gathered in buffers (a page's first rows, rows cut
// across writes) on a thread of their own: the next rows are copied into one
// buffer while the rows before leave from another. Whole rows past a page's
// first chunk do not come here (page_stream.h).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/uio.h>

#include "raster_header.h"

namespace kzrender {

// One iovec per row and one for a header: IOV_MAX on Linux is 1024.
constexpr uint32_t kMostRowsPerChunk = 1000;

// What one write puts out: perhaps a page header, then the kept part of
// each row in the buffer.
struct Chunk {
    std::unique_ptr<unsigned char[]> bytes;
    size_t capacity = 0;
    unsigned char header[kzraster::kRasterHeaderSize] = {};
    bool withHeader = false;
    uint32_t rows = 0;
    size_t stride = 0;      // bytes from one row to the next
    size_t keptOffset = 0;  // first byte of a row that is written
    size_t keptBytes = 0;   // bytes written of each row
};

class StreamWriter {
public:
    // Up to buffers chunks, each written whole to fd in one writev.
    StreamWriter(int fd, int buffers);
    ~StreamWriter();
    StreamWriter(const StreamWriter&) = delete;
    StreamWriter& operator=(const StreamWriter&) = delete;

    // A chunk to fill, with room for at least bytes, emptied; waits while
    // every chunk waits to be written. Null when no memory could be had or a
    // write has failed.
    Chunk* take(size_t bytes);
    // Queues a chunk taken before.
    void send(Chunk* chunk);
    // Waits until every chunk sent has been written. False once a write
    // failed; error() is its errno.
    bool drain();
    int error();

private:
    void run();
    bool write(Chunk* chunk);

    int fd_;
    std::vector<std::unique_ptr<Chunk>> chunks_;
    std::vector<Chunk*> free_;
    std::deque<Chunk*> queued_;
    bool writing_ = false;
    bool stopping_ = false;
    int error_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;  // last: starts once the rest is ready
};

}  // namespace kzrender
