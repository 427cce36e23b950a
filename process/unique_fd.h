// SPDX-License-Identifier: Apache-2.0
// A descriptor with one owner, closed when the owner goes.
#pragma once

#include <unistd.h>

namespace kzproc {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) { }
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) { }
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Hands the descriptor over: the caller closes it.
    int release()
    {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes the descriptor held (a close error cannot be acted on here) and takes fd.
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            (void)close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

}  // namespace kzproc
