// SPDX-License-Identifier: Apache-2.0
// Moves a page's pixel rows from the input descriptor to the output
// descriptor. This is the filter's hot path: a 600 dpi page is about 100 MB,
// and row by row through stdio the filter cost twice what `cat` costs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "byte_sink.h"
#include "kzsettings.h"
#include "page_geometry.h"

namespace kzraster {

// One read asks for this much: large enough that system calls cost little,
// small enough to stay well inside the filter's memory budget.
constexpr size_t kRunBytes = 1024 * 1024;
// From a pipe or socket a run is smaller: the pages the writer has just filled
// and our run then stay in the processor's cache, where a run of kRunBytes
// measured slower than `cat` between the same pipes.
constexpr size_t kPipeRunBytes = 256 * 1024;

// What the copy keeps from page to page: the run buffer, replaced only by a
// larger one, and whether the descriptors took zero-copy moves.
struct RowBuffer {
    std::unique_ptr<unsigned char[]> bytes;
    size_t capacity = 0;
    size_t runBytes = kRunBytes;  // what one read asks for at most; tests make it small
    bool zeroCopy = true;         // false once the kernel refused splice and sendfile
    bool mapInput = true;         // false once the input turned out not to be a mappable file
};

// Reads every input row of the page, never past its last one, and writes the
// rows inside the crop window. Returns false after one error message to log;
// the rows written before are whole.
bool copyPageRows(
    int inFd, ByteSink* out, const PageLayout& layout, RowBuffer* rows, int32_t pageNumber, const KzLog* log);
bool copyPageRows(int inFd, int outFd, const PageLayout& layout, RowBuffer* rows, int32_t pageNumber, const KzLog* log);

// Writes all of length bytes; false with errno set.
bool writeAll(int fd, const void* bytes, size_t length);

// A pipe holds 64 KiB by default; a larger one lets each side move a whole run
// per system call. Not a pipe, or not allowed: left as it is.
void enlargePipe(int fd);

}  // namespace kzraster
