// kzpngprobe: prints the colour of given pixels of an 8-bit RGB PNG picture.
//
//   kzpngprobe FILE X Y [X Y ...]
//
// One line "R G B" per point, in the order given; exit 1 with a message when
// the file is no such picture or a point lies outside it.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <png.h>

namespace {

struct Point {
    long x, y;
};

// libpng reports errors by longjmp: nothing here may need a destructor.
bool readRows(FILE* in, png_bytep* rows, png_uint_32* width, png_uint_32* height, size_t* rowBytes)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, in);
    png_read_info(png, info);
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_RGB || png_get_bit_depth(png, info) != 8) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    *width = png_get_image_width(png, info);
    *height = png_get_image_height(png, info);
    *rowBytes = png_get_rowbytes(png, info);
    *rows = static_cast<png_bytep>(std::malloc(*rowBytes * *height));
    if (!*rows)
        png_error(png, "out of memory");
    for (png_uint_32 y = 0; y < *height; ++y)
        png_read_row(png, *rows + y * *rowBytes, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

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

    FILE* in = std::fopen(argv[1], "rb");
    png_bytep rows = nullptr;
    png_uint_32 width = 0, height = 0;
    size_t rowBytes = 0;
    bool read = in && readRows(in, &rows, &width, &height, &rowBytes);
    if (in)
        std::fclose(in);
    if (!read) {
        std::free(rows);
        std::fprintf(stderr, "kzpngprobe: %s is no 8-bit RGB PNG picture\n", argv[1]);
        return 1;
    }
    int status = 0;
    for (const Point& p : points) {
        if (p.x < 0 || p.y < 0 || p.x >= static_cast<long>(width) || p.y >= static_cast<long>(height)) {
            std::fprintf(stderr, "kzpngprobe: %ld,%ld is outside the %ux%u picture\n", p.x, p.y, width, height);
            status = 1;
            break;
        }
        const png_byte* px = rows + static_cast<size_t>(p.y) * rowBytes + static_cast<size_t>(p.x) * 3;
        std::printf("%d %d %d\n", px[0], px[1], px[2]);
    }
    std::free(rows);
    return status;
}
