// SPDX-License-Identifier: Apache-2.0
// Messages that a library reports, kept in memory exactly as a program bound
// to standard error would write them.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "kzsettings.h"

namespace kztest {

class LogCapture {
public:
    LogCapture() : stream_(open_memstream(&text_, &size_))
    {
        if (!stream_)
            throw std::bad_alloc();
        log_ = KzLog{kzLogToStream, stream_};
    }
    ~LogCapture()
    {
        std::fclose(stream_);
        std::free(text_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const KzLog* sink() const { return &log_; }
    // Every line so far, each with its prefix and line end.
    std::string text()
    {
        std::fflush(stream_);
        return text_ ? std::string(text_, size_) : std::string();
    }

private:
    char* text_ = nullptr;
    size_t size_ = 0;
    std::FILE* stream_;
    KzLog log_{};
};

}  // namespace kztest
