// SPDX-License-Identifier: Apache-2.0
// Writes a small PWG raster document for the tests: every page a gray ramp
// across the page with a band of solid colour, at the size, resolution and
// raster type given.
//
//   make_pwg_raster OUT WIDTH_POINTS LENGTH_POINTS DPI TYPE PAGES
//
// TYPE is a PWG raster type such as srgb_8, sgray_8 or black_1.

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <cups/raster.h>

int main(int argc, char* argv[])
{
    if (argc != 7) {
        std::fprintf(stderr, "usage: make_pwg_raster OUT WIDTH_POINTS LENGTH_POINTS DPI TYPE PAGES\n");
        return 2;
    }
    const int width = std::atoi(argv[2]);
    const int length = std::atoi(argv[3]);
    const int dpi = std::atoi(argv[4]);
    const int pages = std::atoi(argv[6]);
    cups_page_header2_t header;
    pwg_media_t* media = pwgMediaForSize(PWG_FROM_POINTS(width), PWG_FROM_POINTS(length));
    if (!media || !cupsRasterInitPWGHeader(&header, media, argv[5], dpi, dpi, "one-sided", nullptr)) {
        std::fprintf(stderr, "make_pwg_raster: %s\n", cupsLastErrorString());
        return 1;
    }
    header.cupsInteger[CUPS_RASTER_PWG_TotalPageCount] = static_cast<unsigned>(pages);
    cups_file_t* file = cupsFileOpen(argv[1], "w");
    cups_raster_t* raster = file
        ? cupsRasterOpenIO(reinterpret_cast<cups_raster_iocb_t>(cupsFileWrite), file, CUPS_RASTER_WRITE_PWG)
        : nullptr;
    if (!raster) {
        std::fprintf(stderr, "make_pwg_raster: cannot write %s\n", argv[1]);
        return 1;
    }
    const unsigned samples = header.cupsBitsPerPixel / 8;
    std::vector<unsigned char> row(header.cupsBytesPerLine);
    bool ok = true;
    for (int page = 0; ok && page < pages; ++page) {
        ok = cupsRasterWriteHeader2(raster, &header) != 0;
        for (unsigned y = 0; ok && y < header.cupsHeight; ++y) {
            const bool band = y >= header.cupsHeight / 3 && y < header.cupsHeight / 2;
            // 1-bit pages: the band solid, a pattern of every other pixel elsewhere.
            for (unsigned b = 0; samples == 0 && b < header.cupsBytesPerLine; ++b)
                row[b] = band ? 0xff : 0xaa;
            for (unsigned x = 0; x < header.cupsWidth; ++x) {
                for (unsigned s = 0; s < samples; ++s) {
                    unsigned char ramp = static_cast<unsigned char>(255 * x / header.cupsWidth);
                    row[x * samples + s] = band ? static_cast<unsigned char>(s == 0 ? 200 : 40 * s) : ramp;
                }
            }
            ok = cupsRasterWritePixels(raster, row.data(), header.cupsBytesPerLine) == header.cupsBytesPerLine;
        }
    }
    cupsRasterClose(raster);
    if (cupsFileClose(file) != 0)
        ok = false;
    if (!ok)
        std::fprintf(stderr, "make_pwg_raster: cannot write %s\n", argv[1]);
    return ok ? 0 : 1;
}
