// SPDX-License-Identifier: Apache-2.0
// kzmarkprobe: reads the mark the load test draws on each page of its
// documents, so that a page of another job, a blank page or a page out of
// order shows.
//
//   kzmarkprobe FILE
//
// One line per page: "TAG PAGE DIGEST". The mark is the page's only black
// (every sample below 100): a row of 18 equal cells, the first and the last
// always black, the 16 between them bits, least significant first: ten of the
// job's tag, then six of the page number. TAG and PAGE are 0 when the page has
// no such mark. DIGEST is a hash of the page's pixel bytes, to tell unmarked
// pages apart. Exit 1 with a message when the stream is broken. 8- and 24-bit
// pages are read.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "raster_stream.h"

namespace {

constexpr unsigned kCells = 18;
constexpr unsigned kTagBits = 10;
constexpr unsigned kBlack = 100;

struct Mark {
    unsigned tag = 0;
    unsigned page = 0;
};

// Black where every sample of the pixel is.
bool black(const unsigned char* pixel, unsigned samples)
{
    for (unsigned c = 0; c < samples; ++c)
        if (pixel[c] >= kBlack)
            return false;
    return true;
}

Mark readMark(const std::vector<unsigned char>& page, uint32_t width, uint32_t height, size_t line, unsigned samples)
{
    uint32_t left = width, right = 0, top = height, bottom = 0;
    for (uint32_t y = 0; y < height; ++y) {
        const unsigned char* row = page.data() + y * line;
        for (uint32_t x = 0; x < width; ++x) {
            if (!black(row + x * samples, samples))
                continue;
            left = x < left ? x : left;
            right = x > right ? x : right;
            top = y < top ? y : top;
            bottom = y > bottom ? y : bottom;
        }
    }
    Mark mark;
    if (left > right)
        return mark;
    const unsigned char* row = page.data() + static_cast<size_t>((top + bottom) / 2) * line;
    const double cell = (right - left + 1) / static_cast<double>(kCells);
    unsigned bits = 0;
    for (unsigned i = 0; i < kCells; ++i) {
        const auto x = static_cast<uint32_t>(left + (i + 0.5) * cell);
        const bool set = black(row + x * samples, samples);
        if (i == 0 || i == kCells - 1) {
            if (!set)
                return mark;
        } else if (set) {
            bits |= 1u << (i - 1);
        }
    }
    mark.tag = bits & ((1u << kTagBits) - 1);
    mark.page = bits >> kTagBits;
    return mark;
}

// FNV-1a, 64 bits: enough to tell pages apart, nothing more is asked.
uint64_t digest(const std::vector<unsigned char>& bytes)
{
    uint64_t value = 1469598103934665603ull;
    for (unsigned char b : bytes)
        value = (value ^ b) * 1099511628211ull;
    return value;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fputs("usage: kzmarkprobe FILE\n", stderr);
        return 2;
    }
    FILE* in = std::fopen(argv[1], "rb");
    if (!in) {
        std::perror(argv[1]);
        return 1;
    }
    kzraster::RasterStreamReader reader(in);
    kzraster::RasterPageHeader h;
    kzraster::StreamStatus status;
    std::vector<unsigned char> page;  // one page's rows, reused
    while ((status = reader.nextPage(&h)) == kzraster::StreamStatus::Page) {
        if (h.bitsPerPixel != 24 && h.bitsPerPixel != 8) {
            std::fprintf(stderr, "kzmarkprobe: page %d has %d bits per pixel\n", reader.pageNumber(), h.bitsPerPixel);
            std::fclose(in);
            return 1;
        }
        const auto line = static_cast<size_t>(h.bytesPerLine);
        page.assign(line * h.height, 0);
        for (uint32_t y = 0; y < h.height; ++y)
            if (!reader.readRow(page.data() + y * line))
                break;
        const Mark mark = readMark(page, h.width, h.height, line, static_cast<unsigned>(h.bitsPerPixel / 8));
        std::printf("%u %u %016llx\n", mark.tag, mark.page, static_cast<unsigned long long>(digest(page)));
    }
    std::fclose(in);
    if (status == kzraster::StreamStatus::Broken) {
        std::fprintf(stderr, "kzmarkprobe: %s\n", reader.problem().c_str());
        return 1;
    }
    return 0;
}
