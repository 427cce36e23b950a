// kzrasterinfo: shows the pages of a KZ raster stream and checks its structure.
//
//   kzrasterinfo [file]
//
// Prints one line per page with its header fields. Exits 0 when the stream is
// whole, 1 with a message when it is not, 2 on a usage error.

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "raster_stream.h"

namespace {

void printPage(int32_t number, const kzraster::RasterPageHeader& h) {
    std::printf(
        "page %d: width=%u height=%u bitsPerPixel=%d bytesPerLine=%d bytesPerPage=%d "
        "resolutionX=%d resolutionY=%d landscape=%u\n",
        number, h.width, h.height, h.bitsPerPixel, h.bytesPerLine, h.bytesPerPage, h.resolutionX,
        h.resolutionY, h.landscape);
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc > 2 || (argc == 2 && argv[1][0] == '-' && argv[1][1] != '\0')) {
        std::fputs("usage: kzrasterinfo [file]\n", stderr);
        return 2;
    }
    const char* name = argc == 2 && std::strcmp(argv[1], "-") != 0 ? argv[1] : nullptr;
    FILE* in = name ? std::fopen(name, "rb") : stdin;
    if (!in) {
        std::fprintf(stderr, "kzrasterinfo: cannot open %s: %s\n", name, std::strerror(errno));
        return 1;
    }

    kzraster::RasterStreamReader reader(in);
    kzraster::RasterPageHeader header;
    kzraster::StreamStatus status;
    while ((status = reader.nextPage(&header)) == kzraster::StreamStatus::Page)
        printPage(reader.pageNumber(), header);
    if (status == kzraster::StreamStatus::Broken)
        std::fprintf(stderr, "kzrasterinfo: %s\n", reader.problem().c_str());

    if (in != stdin) std::fclose(in);
    if (std::fflush(stdout) != 0) return 1;
    return status == kzraster::StreamStatus::End ? 0 : 1;
}
