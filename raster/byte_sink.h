// SPDX-License-Identifier: Apache-2.0
// Where the raster stream goes: a descriptor for the filters, a printer
// device for the printer application. The page loop writes through this.
#pragma once

#include <functional>

#include <sys/uio.h>

namespace kzraster {

class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Writes every byte of the pieces, in order; false with errno set. The
    // pieces may be changed on the way.
    virtual bool write(iovec* pieces, int count) = 0;
    virtual bool flush() { return true; }
    // A descriptor the kernel may move bytes into itself; -1 for none.
    virtual int descriptor() const { return -1; }
    // After a move into descriptor() found no room: waits for room; false
    // (errno ECANCELED) when the job was cancelled meanwhile.
    virtual bool waitForRoom() { return true; }
};

// A descriptor. With a cancel test, a pipe or socket is written without
// blocking (and restored at the end) so that a printer that takes nothing
// does not hold a cancelled job: every wait for room is a poll that asks it.
class DescriptorSink final : public ByteSink {
public:
    explicit DescriptorSink(int fd, std::function<bool()> cancelled = {});
    ~DescriptorSink() override;
    DescriptorSink(const DescriptorSink&) = delete;
    DescriptorSink& operator=(const DescriptorSink&) = delete;

    bool write(iovec* pieces, int count) override;
    int descriptor() const override { return fd_; }
    bool waitForRoom() override;

private:
    int fd_;
    std::function<bool()> cancelled_;
    int savedFlags_ = -1;  // the flags to restore, when we changed them
};

// Writes all of length bytes; false with errno set.
bool writeAll(ByteSink* sink, const void* bytes, size_t length);

}  // namespace kzraster
