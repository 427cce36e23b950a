// SPDX-License-Identifier: Apache-2.0
// The header of a raw PPM ("P6") page read from bytes as they come, cut
// anywhere: the rules and limits of kzraster's readPageHeader (comments,
// token length, numbers as strtol reads them), so that a page stream is read
// here exactly as ppmtokzraster reads it from a descriptor.
#pragma once

#include <cstddef>

#include "ppm_header.h"

namespace kzrender {

class PpmHeaderPush {
public:
    // Reads bytes up to the end of a header, or all of them; *used says how
    // many it took. True once the header is complete or lost: status() says which.
    bool feed(const unsigned char* bytes, size_t length, size_t* used);
    // The input has ended before a complete header: what that makes of it.
    kzraster::PageHeaderStatus atEnd() const;
    // Read, NoFurtherPage, TooLong or NotANumber once feed has returned true.
    kzraster::PageHeaderStatus status() const { return status_; }
    const kzraster::PpmPageHeader& header() const { return header_; }
    // What was being read when a page was lost: "width", "height" or "maxval".
    const char* item() const;
    // Ready for the next page's header.
    void reset();

private:
    enum class Mode { TokenStart, Comment, InToken };
    bool tokenDone();
    bool lose(kzraster::PageHeaderStatus status);

    Mode mode_ = Mode::TokenStart;
    int field_ = 0;  // 0 the magic, then width, height, maxval
    size_t stored_ = 0;
    size_t commentBytes_ = 0;
    char token_[kzraster::kTokenBufferSize] = {};
    kzraster::PpmPageHeader header_;
    kzraster::PageHeaderStatus status_ = kzraster::PageHeaderStatus::NoFurtherPage;
};

}  // namespace kzrender
