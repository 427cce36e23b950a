// SPDX-License-Identifier: Apache-2.0
// A whole PPM page stream through the raster page loop, against a fixed PPD
// whose imageable box is 13 x 6 pixels at 600 dpi. What must always hold: the
// output is a sequence of 44-byte page headers, each followed by exactly
// height x bytesPerLine bytes of rows (only a failed run may stop inside a
// page, after a whole row), no page is larger than the box, there are no
// more row bytes than input bytes, and a run fails with exactly one
// "ERROR: " line or succeeds with none.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include <cups/ppd.h>

#include "byte_sink.h"
#include "error_lines.h"
#include "fuzz_support.h"
#include "kzsettings.h"
#include "log_capture.h"
#include "page_loop.h"
#include "raster_header.h"

namespace {

constexpr int32_t kResolution = 600;

// The PPD stays open for the whole run, as it does for the filter's job.
struct FixedJob {
    ppd_file_t* ppd = nullptr;
    ppd_size_t* size = nullptr;
};

const FixedJob& fixedJob()
{
    static FixedJob job = [] {
        FixedJob j;
        j.ppd = ppdOpenFile(KZ_FUZZ_PPD);
        kzfuzz::check(j.ppd != nullptr, "the fixed PPD opens", KZ_FUZZ_PPD);
        ppdMarkDefaults(j.ppd);
        kzfuzz::check(selectPageSize(j.ppd, &j.size) >= 0 && j.size, "the fixed PPD has a page size");
        return j;
    }();
    return job;
}

std::string at(size_t offset)
{
    return "at output byte " + std::to_string(offset);
}

// Walks the raster stream page by page. Returns the bytes of rows it holds.
uint64_t checkStream(const std::string& out, bool complete)
{
    uint64_t rowBytes = 0;
    size_t offset = 0;
    while (offset < out.size()) {
        kzfuzz::check(out.size() - offset >= kzraster::kRasterHeaderSize, "a whole page header", at(offset));
        const auto h = kzraster::decodeRasterHeader(reinterpret_cast<const unsigned char*>(out.data() + offset));
        offset += kzraster::kRasterHeaderSize;
        kzfuzz::check(h.bitsPerPixel == 24 || h.bitsPerPixel == 48, "24 or 48 bits per pixel", at(offset));
        const uint64_t line = static_cast<uint64_t>(h.width) * static_cast<uint64_t>(h.bitsPerPixel / 8);
        kzfuzz::check(
            static_cast<uint64_t>(h.bytesPerLine) == line, "bytesPerLine is width x bytes per pixel", at(offset));
        kzfuzz::check(static_cast<uint64_t>(h.bytesPerPage) == line * h.height, "bytesPerPage is bytesPerLine x height",
            at(offset));
        kzfuzz::check(h.resolutionX == kResolution && h.resolutionY == kResolution, "600 dpi", at(offset));
        kzfuzz::check(h.landscape == (h.width > h.height ? 1u : 0u), "landscape flag", at(offset));
        kzfuzz::check(h.constants[0] == 0 && h.constants[1] == 1 && h.constants[2] == 0, "constant words", at(offset));
        kzfuzz::check(h.width <= 13 && h.height <= 6, "the page fits the imageable box", at(offset));
        const uint64_t page = line * h.height;
        const uint64_t left = out.size() - offset;
        if (left >= page) {
            offset += page;
            rowBytes += page;
            continue;
        }
        // Only the last page of a failed run may stop early, and then after a whole row.
        kzfuzz::check(!complete, "every page whole after a successful run", at(offset));
        kzfuzz::check(line > 0 && left % line == 0, "a failed page stops after a whole row", at(offset));
        rowBytes += left;
        offset = out.size();
    }
    return rowBytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ppd_size_t& pageSize = *fixedJob().size;
    int in = kzfuzz::memoryFile(data, size);
    kzfuzz::check(in >= 0, "memfd for the input");
    int out = kzfuzz::memoryFile(data, 0);
    kzfuzz::check(out >= 0, "memfd for the output");

    kztest::LogCapture log;
    kzraster::RowBuffer rows;
    // Runs of a few rows, and every way rows travel, chosen by the input's length.
    rows.runBytes = 1 + size % 211;
    rows.zeroCopy = size % 2 == 0;
    rows.mapInput = size % 4 < 2;
    int32_t pages = 0;
    kzraster::ImageableBox box;
    box.left = pageSize.left;
    box.bottom = pageSize.bottom;
    box.right = pageSize.right;
    box.top = pageSize.top;
    kzraster::DescriptorSink sink(out);
    int status = kzraster::convertPages(in, &sink, box, kResolution, &rows, log.sink(), &pages);
    int pageLines = 0;
    std::string messages = kztest::withoutProgress(log.text(), &pageLines);
    std::string output = kzfuzz::fileContent(out);
    close(out);
    close(in);

    kzfuzz::check(status == 0 || status == 1, "exit status 0 or 1", std::to_string(status));
    if (status == 0) {
        kzfuzz::check(messages.empty(), "no message after success", messages);
        kzfuzz::check(pageLines == pages, "one PAGE line per page", std::to_string(pageLines));
    } else
        kzfuzz::check(kztest::isOneErrorLine(messages), "one ERROR line after a failure", messages);
    uint64_t rowBytes = checkStream(output, status == 0);
    kzfuzz::check(rowBytes <= size, "no more row bytes than the input holds");
    return 0;
}
