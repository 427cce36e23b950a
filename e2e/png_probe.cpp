// SPDX-License-Identifier: Apache-2.0
// kzpngprobe: prints the colour of given pixels of an 8-bit RGB PNG picture.
//
//   kzpngprobe FILE X Y [X Y ...]
//
// One line "R G B" per point, in the order given; exit 1 with a message when
// the file is no such picture or a point lies outside it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <png.h>

#include "png_reader.h"

namespace {

struct Point {
    long x, y;
};

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 4 || argc % 2 != 0) {
        std::fputs("usage: kzpngprobe FILE X Y [X Y ...]\n", stderr);
        return 2;
    }
    std::vector<Point> points;
    for (int i = 2; i + 1 < argc; i += 2)
        points.push_back({std::strtol(argv[i], nullptr, 10), std::strtol(argv[i + 1], nullptr, 10)});

    const kztest::Picture picture = kztest::readPng(argv[1]);
    if (!picture.read || picture.colorType != PNG_COLOR_TYPE_RGB || picture.bitDepth != 8) {
        std::fprintf(stderr, "kzpngprobe: %s is no 8-bit RGB PNG picture\n", argv[1]);
        return 1;
    }
    const uint32_t width = picture.width, height = picture.height;
    const size_t rowBytes = size_t{width} * 3;
    int status = 0;
    for (const Point& p : points) {
        if (p.x < 0 || p.y < 0 || p.x >= static_cast<long>(width) || p.y >= static_cast<long>(height)) {
            std::fprintf(stderr, "kzpngprobe: %ld,%ld is outside the %ux%u picture\n", p.x, p.y, width, height);
            status = 1;
            break;
        }
        const auto* px = reinterpret_cast<const unsigned char*>(picture.rows.data())
            + static_cast<size_t>(p.y) * rowBytes + static_cast<size_t>(p.x) * 3;
        std::printf("%d %d %d\n", px[0], px[1], px[2]);
    }
    return status;
}
