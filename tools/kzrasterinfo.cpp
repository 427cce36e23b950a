// SPDX-License-Identifier: Apache-2.0
// kzrasterinfo: shows the pages of a KZ raster stream and checks its structure.
//
//   kzrasterinfo [--png PREFIX] [file]
//
// Prints one line per page with its header fields. With --png, also writes
// page N as the picture PREFIX-N.png. Exits 0 when the stream is whole (and
// every preview was written), 1 with a message when it is not, 2 on a usage
// error.

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <string>

#include "png_preview.h"
#include "raster_stream.h"

namespace {

struct Arguments {
    const char* pngPrefix = nullptr;
    const char* file = nullptr;  // null: standard input
};

bool parseArguments(int argc, char* argv[], Arguments* args)
{
    int i = 1;
    if (i < argc && std::strcmp(argv[i], "--png") == 0) {
        if (i + 1 >= argc)
            return false;
        args->pngPrefix = argv[i + 1];
        i += 2;
    }
    if (i < argc) {
        if (argv[i][0] == '-' && argv[i][1] != '\0')
            return false;
        if (std::strcmp(argv[i], "-") != 0)
            args->file = argv[i];
        ++i;
    }
    return i == argc;
}

// Writes the current page's preview; false when the stream broke inside it.
// A preview that cannot be written is reported and ends the previews.
bool previewPage(const Arguments& args, const kzraster::RasterPageHeader& header, kzraster::RasterStreamReader& reader,
    bool* previewFailed)
{
    std::string why = kzraster::previewProblem(header);
    if (!why.empty()) {
        std::fprintf(stderr, "kzrasterinfo: page %d: %s\n", reader.pageNumber(), why.c_str());
        return true;
    }
    std::string path = std::string(args.pngPrefix) + "-" + std::to_string(reader.pageNumber()) + ".png";
    kzraster::PreviewStatus status = kzraster::writePngPreview(path, header, reader, &why);
    if (status == kzraster::PreviewStatus::FileFailed) {
        std::fprintf(stderr, "kzrasterinfo: %s\n", why.c_str());
        *previewFailed = true;
    }
    return status != kzraster::PreviewStatus::RowsMissing;
}

void printPage(int32_t number, const kzraster::RasterPageHeader& h)
{
    std::printf("page %d: width=%u height=%u bitsPerPixel=%d bytesPerLine=%d bytesPerPage=%d "
                "resolutionX=%d resolutionY=%d landscape=%u\n",
        number, h.width, h.height, h.bitsPerPixel, h.bytesPerLine, h.bytesPerPage, h.resolutionX, h.resolutionY,
        h.landscape);
}

}  // namespace

int main(int argc, char* argv[])
{
    Arguments args;
    if (!parseArguments(argc, argv, &args)) {
        std::fputs("usage: kzrasterinfo [--png PREFIX] [file]\n", stderr);
        return 2;
    }
    const char* name = args.file;
    FILE* in = name ? std::fopen(name, "rb") : stdin;
    if (!in) {
        std::fprintf(stderr, "kzrasterinfo: cannot open %s: %s\n", name, std::strerror(errno));
        return 1;
    }

    kzraster::RasterStreamReader reader(in);
    kzraster::RasterPageHeader header;
    kzraster::StreamStatus status;
    bool previewFailed = false;
    while ((status = reader.nextPage(&header)) == kzraster::StreamStatus::Page) {
        printPage(reader.pageNumber(), header);
        if (args.pngPrefix && !previewFailed && !previewPage(args, header, reader, &previewFailed)) {
            status = kzraster::StreamStatus::Broken;
            break;
        }
    }
    if (status == kzraster::StreamStatus::Broken)
        std::fprintf(stderr, "kzrasterinfo: %s\n", reader.problem().c_str());

    if (in != stdin)
        std::fclose(in);
    if (std::fflush(stdout) != 0)
        return 1;
    return status == kzraster::StreamStatus::End && !previewFailed ? 0 : 1;
}
