// SPDX-License-Identifier: Apache-2.0
#include "stream_writer.h"

#include <cerrno>
#include <new>

#include <sys/uio.h>

#include "byte_sink.h"

namespace kzrender {

// Rows travel in chunks that circulate: take() hands one from free_ to the caller, send() puts it
// on queued_, and run() writes it on its own thread and returns it to free_. One mutex guards the
// lists and flags, and the waiters share one condition variable, so notify_all wakes them and each
// rechecks its own condition. The first failed write leaves error_ set for good, which ends the
// waits in take() and drain().
StreamWriter::StreamWriter(int fd, int buffers) : fd_(fd)
{
    for (int i = 0; i < buffers; ++i) {
        chunks_.push_back(std::make_unique<Chunk>());
        free_.push_back(chunks_.back().get());
    }
    thread_ = std::thread(&StreamWriter::run, this);
}

StreamWriter::~StreamWriter()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // run() returns only with queued_ empty, so chunks already sent are still written, or dropped
    // after a failure, before the members go.
    thread_.join();
}

Chunk* StreamWriter::take(size_t bytes)
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !free_.empty() || error_ != 0; });
    if (error_ != 0)
        return nullptr;
    Chunk* chunk = free_.back();
    if (chunk->capacity < bytes) {
        // The old buffer is freed first so that both never exist at once. The chunk is still in
        // free_, so a failed allocation loses no chunk.
        chunk->bytes.reset();
        chunk->capacity = 0;
        chunk->bytes.reset(new (std::nothrow) unsigned char[bytes]);
        if (!chunk->bytes)
            return nullptr;
        chunk->capacity = bytes;
    }
    free_.pop_back();
    chunk->withHeader = false;
    chunk->rows = 0;
    return chunk;
}

void StreamWriter::send(Chunk* chunk)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queued_.push_back(chunk);
    }
    changed_.notify_all();
}

bool StreamWriter::drain()
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return (queued_.empty() && !writing_) || error_ != 0; });
    return error_ == 0;
}

int StreamWriter::error()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

void StreamWriter::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return !queued_.empty() || stopping_; });
        if (queued_.empty())
            return;  // stopping, with nothing left to write
        Chunk* chunk = queued_.front();
        queued_.pop_front();
        // The chunk is now in neither list; without this flag drain() could return in mid-write.
        writing_ = true;
        bool ok = error_ == 0;  // after a failure the rest is dropped
        lock.unlock();
        ok = ok && write(chunk);
        // Saved before lock() can change it.
        const int error = errno;
        lock.lock();
        writing_ = false;
        if (!ok && error_ == 0)
            error_ = error != 0 ? error : EIO;
        free_.push_back(chunk);
        changed_.notify_all();
    }
}

bool StreamWriter::write(Chunk* chunk)
{
    iovec iov[kMostRowsPerChunk + 1];
    int count = 0;
    if (chunk->withHeader)
        iov[count++] = {chunk->header, sizeof chunk->header};
    unsigned char* row = chunk->bytes.get() + chunk->keptOffset;
    if (chunk->rows > 0 && chunk->keptBytes == chunk->stride) {
        iov[count++] = {row, size_t{chunk->rows} * chunk->stride};  // rows not cut across follow each other
    } else if (chunk->keptBytes > 0) {
        for (uint32_t i = 0; i < chunk->rows && i < kMostRowsPerChunk; ++i, row += chunk->stride)
            iov[count++] = {row, chunk->keptBytes};
    }
    return kzraster::DescriptorSink(fd_).write(iov, count);
}

}  // namespace kzrender
