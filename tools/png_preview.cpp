// SPDX-License-Identifier: Apache-2.0
#include "png_preview.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <png.h>

namespace kzraster {

namespace {

// Stores the message in the string that encode registered as error pointer, then jumps to its
// setjmp point. libpng does not allow an error handler to return.
void onPngError(png_structp png, png_const_charp message)
{
    *static_cast<std::string*>(png_get_error_ptr(png)) = message;
    png_longjmp(png, 1);
}

// Does nothing, which keeps libpng's warnings off standard error.
void onPngWarning(png_structp, png_const_charp) { }

// libpng reports errors by longjmp: nothing here may need a destructor.
PreviewStatus encode(
    FILE* out, const RasterPageHeader& header, RasterStreamReader& reader, unsigned char* row, std::string* problem)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, problem, onPngError, onPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        *problem = "out of memory";
        return PreviewStatus::FileFailed;
    }
    // Errors from the libpng calls below land here, with *problem already filled by onPngError.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return PreviewStatus::FileFailed;
    }
    png_init_io(png, out);
    // Pages are large and mostly blank: unfiltered rows at the fastest level
    // compress about as well as the defaults, in a quarter of the time.
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    // Three samples a pixel make 48 bits 16 a sample and 24 bits 8. Other depths would be taken as
    // 8 too, so previewProblem has to rule them out first.
    png_set_IHDR(png, info, header.width, header.height, header.bitsPerPixel == 48 ? 16 : 8, PNG_COLOR_TYPE_RGB,
        PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Dots per inch become dots per metre, and the added 0.5 makes the later cast round: 600 gives
    // 23622.55, stored as 23622. A resolution of 0 gives 0.5 and is left out by the range test.
    double perMetreX = header.resolutionX / 0.0254 + 0.5;
    double perMetreY = header.resolutionY / 0.0254 + 0.5;
    // The words come from the stream: only what PNG can hold becomes a physical size.
    if (perMetreX >= 1 && perMetreY >= 1 && perMetreX <= PNG_UINT_31_MAX && perMetreY <= PNG_UINT_31_MAX)
        png_set_pHYs(
            png, info, static_cast<png_uint_32>(perMetreX), static_cast<png_uint_32>(perMetreY), PNG_RESOLUTION_METER);
    png_write_info(png, info);
    for (uint32_t y = 0; y < header.height; ++y) {
        // A missing row is no libpng error and causes no jump, so the structures are released
        // here.
        if (!reader.readRow(row)) {
            png_destroy_write_struct(&png, &info);
            return PreviewStatus::RowsMissing;
        }
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return PreviewStatus::Written;
}

}  // namespace

std::string previewProblem(const RasterPageHeader& header)
{
    if (header.bitsPerPixel != 24 && header.bitsPerPixel != 48)
        return "no preview of a page with " + std::to_string(header.bitsPerPixel) + " bits per pixel";
    if (header.width == 0 || header.height == 0)
        return "no preview of an empty page";
    // These are libpng's own default limits. Testing them here turns the page down before a file
    // is created.
    if (header.width > PNG_USER_WIDTH_MAX || header.height > PNG_USER_HEIGHT_MAX)
        return "the page is too large for a preview";
    return {};
}

PreviewStatus writePngPreview(
    const std::string& path, const RasterPageHeader& header, RasterStreamReader& reader, std::string* problem)
{
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) {
        *problem = "cannot write " + path + ": " + std::strerror(errno);
        return PreviewStatus::FileFailed;
    }
    // The buffer and the message string live here, not in encode, because a longjmp there would
    // skip their destructors.
    std::vector<unsigned char> row(static_cast<size_t>(header.bytesPerLine));
    std::string pngProblem;
    PreviewStatus status = encode(out, header, reader, row.data(), &pngProblem);
    // Closing writes out what stdio still buffers, so a full disk may show only now. Written
    // therefore stands only if the close succeeds too.
    bool closed = std::fclose(out) == 0;
    if (status == PreviewStatus::Written && !closed) {
        pngProblem = std::strerror(errno);
        status = PreviewStatus::FileFailed;
    }
    // Neither kind of failure leaves a partial picture behind.
    if (status != PreviewStatus::Written)
        std::remove(path.c_str());
    // When rows are missing, *problem stays untouched, as the reader holds the reason.
    if (status == PreviewStatus::FileFailed)
        *problem = "cannot write " + path + ": " + pngProblem;
    return status;
}

}  // namespace kzraster
