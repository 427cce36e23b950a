// SPDX-License-Identifier: Apache-2.0
// kzpageprobe: what the tests need to know of each page of a raster stream.
//
//   kzpageprobe FILE
//
// One line per page: "WIDTHxHEIGHT DPI DIGEST TURNED GRAY DARKEST", where
// DIGEST is a hash of the page's pixel bytes, TURNED the same hash of the
// page turned by 180 degrees, GRAY "gray" when every pixel has R = G = B
// (else "colour"), and DARKEST the smallest sample on the page. Exit 1 with a
// message when the stream is broken. Only 24-bit pages are read.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "raster_stream.h"

namespace {

// FNV-1a, 64 bits: enough to tell pages apart, nothing more is asked.
struct Digest {
    uint64_t value = 1469598103934665603ull;
    void add(const unsigned char* bytes, size_t length)
    {
        for (size_t i = 0; i < length; ++i)
            value = (value ^ bytes[i]) * 1099511628211ull;
    }
};

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fputs("usage: kzpageprobe FILE\n", stderr);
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
    while ((status = reader.nextPage(&h)) == kzraster::StreamStatus::Page) {
        if (h.bitsPerPixel != 24) {
            std::fprintf(stderr, "kzpageprobe: page %d has %d bits per pixel\n", reader.pageNumber(), h.bitsPerPixel);
            return 1;
        }
        const size_t line = static_cast<size_t>(h.bytesPerLine);
        std::vector<unsigned char> page(line * h.height);
        for (uint32_t y = 0; y < h.height; ++y)
            if (!reader.readRow(page.data() + y * line))
                break;
        Digest digest, turned;
        digest.add(page.data(), page.size());
        bool gray = true;
        unsigned darkest = 255;
        for (size_t at = page.size(); at >= 3; at -= 3) {
            const unsigned char* p = page.data() + at - 3;
            turned.add(p, 3);
            gray = gray && p[0] == p[1] && p[1] == p[2];
            for (int c = 0; c < 3; ++c)
                darkest = p[c] < darkest ? p[c] : darkest;
        }
        std::printf("%ux%u %d %016llx %016llx %s %u\n", h.width, h.height, h.resolutionX,
            static_cast<unsigned long long>(digest.value), static_cast<unsigned long long>(turned.value),
            gray ? "gray" : "colour", darkest);
    }
    std::fclose(in);
    if (status == kzraster::StreamStatus::Broken) {
        std::fprintf(stderr, "kzpageprobe: %s\n", reader.problem().c_str());
        return 1;
    }
    return 0;
}
