// SPDX-License-Identifier: Apache-2.0
#include "png_reader.h"

#include <cstdio>

#include <png.h>

namespace kztest {
namespace {

// libpng reports errors by longjmp: nothing made here may need a destructor.
bool readInto(FILE* in, Picture* picture)
{
    // With no handlers passed, libpng prints its own error message and jumps to the setjmp point
    // below.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // One test covers both failures, since info is also null when png is, and the destroy call
    // accepts a null png.
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, in);
    // The identity transform leaves samples as the file stores them: palettes stay unexpanded and
    // 16-bit samples keep their most significant byte first.
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    picture->width = png_get_image_width(png, info);
    picture->height = png_get_image_height(png, info);
    picture->bitDepth = png_get_bit_depth(png, info);
    picture->colorType = png_get_color_type(png, info);
    int unit = 0;
    png_uint_32 x = 0, y = 0;
    // Without a pHYs chunk both densities keep their default of 0.
    if (png_get_pHYs(png, info, &x, &y, &unit)) {
        picture->pixelsPerMetreX = x;
        picture->pixelsPerMetreY = y;
    }
    // The row pointers belong to info, so the bytes are copied out before the destroy call frees
    // them.
    png_bytepp rows = png_get_rows(png, info);
    size_t rowBytes = png_get_rowbytes(png, info);
    for (png_uint_32 row = 0; row < picture->height; ++row)
        picture->rows.append(reinterpret_cast<const char*>(rows[row]), rowBytes);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace

Picture readPng(const std::string& path)
{
    Picture picture;
    FILE* in = std::fopen(path.c_str(), "rb");
    if (!in)
        return picture;
    if (!readInto(in, &picture))
        picture = Picture{};
    else
        picture.read = true;
    std::fclose(in);
    return picture;
}

}  // namespace kztest
