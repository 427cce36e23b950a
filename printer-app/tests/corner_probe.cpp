// SPDX-License-Identifier: Apache-2.0
// kzcornerprobe: where the corner marks of the fixtures corners-a4*.ps (a
// black square in each corner of the page) land on each printed page.
//
//   kzcornerprobe FILE ASPECT
//
// Each quarter of a printed page must hold one whole, square mark, none
// touching the edge of what is printed (cut off), all of one size; the
// frame between the marks' centres must have the width-to-height ratio
// ASPECT (within 2 %): a page turned, stretched or cut shows. One line per
// page, "ok WIDTHxHEIGHT" (the frame in pixels) or "bad: REASON"; exit 1 when
// a page is bad or the stream broken. 8- and 24-bit pages are read.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "raster_stream.h"

namespace {

constexpr unsigned kBlack = 100;

struct Box {
    uint32_t left = UINT32_MAX, top = UINT32_MAX, right = 0, bottom = 0;
    uint64_t count = 0;
    bool empty() const { return count == 0; }
    uint32_t width() const { return right - left + 1; }
    uint32_t height() const { return bottom - top + 1; }
    double centreX() const { return (left + right) / 2.0; }
    double centreY() const { return (top + bottom) / 2.0; }
};

bool black(const unsigned char* pixel, unsigned samples)
{
    for (unsigned c = 0; c < samples; ++c)
        if (pixel[c] >= kBlack)
            return false;
    return true;
}

const char* const kQuarters[4] = {"top left", "top right", "bottom left", "bottom right"};

// Empty when the marks are as they should be.
std::string judge(const Box (&marks)[4], uint32_t width, uint32_t height, double aspect, std::string* frame)
{
    for (int q = 0; q < 4; ++q) {
        const Box& m = marks[q];
        const std::string where = kQuarters[q];
        if (m.empty())
            return "no mark in the " + where + " quarter";
        if (m.left == 0 || m.top == 0 || m.right + 1 >= width || m.bottom + 1 >= height)
            return "the " + where + " mark is cut off at the page's edge";
        const uint32_t side = m.width() > m.height() ? m.width() : m.height();
        if (std::abs(static_cast<int>(m.width()) - static_cast<int>(m.height())) > static_cast<int>(side / 10 + 2))
            return "the " + where + " mark is " + std::to_string(m.width()) + "x" + std::to_string(m.height())
                + ", not square";
        if (m.count * 10 < static_cast<uint64_t>(m.width()) * m.height() * 9)
            return "the " + where + " mark is not one solid square";
        if (std::abs(static_cast<int>(m.width()) - static_cast<int>(marks[0].width()))
            > static_cast<int>(marks[0].width() / 10 + 2))
            return "the marks differ in size";
    }
    const double frameWidth = (marks[1].centreX() + marks[3].centreX() - marks[0].centreX() - marks[2].centreX()) / 2;
    const double frameHeight = (marks[2].centreY() + marks[3].centreY() - marks[0].centreY() - marks[1].centreY()) / 2;
    *frame = std::to_string(static_cast<long>(frameWidth)) + "x" + std::to_string(static_cast<long>(frameHeight));
    if (frameHeight <= 0 || std::fabs(frameWidth / frameHeight - aspect) > 0.02 * aspect) {
        char text[64];
        std::snprintf(text, sizeof text, "%.3f", frameHeight > 0 ? frameWidth / frameHeight : 0.0);
        return "the marks' frame " + *frame + " has the aspect " + text + ", not " + std::to_string(aspect);
    }
    return "";
}

}  // namespace

int main(int argc, char* argv[])
{
    char* end = nullptr;
    const double aspect = argc == 3 ? std::strtod(argv[2], &end) : 0;
    if (argc != 3 || !end || *end || aspect <= 0) {
        std::fputs("usage: kzcornerprobe FILE ASPECT\n", stderr);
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
    std::vector<unsigned char> row;  // reused from row to row
    bool allGood = true;
    while ((status = reader.nextPage(&h)) == kzraster::StreamStatus::Page) {
        if (h.bitsPerPixel != 24 && h.bitsPerPixel != 8) {
            std::fprintf(stderr, "kzcornerprobe: page %d has %d bits per pixel\n", reader.pageNumber(), h.bitsPerPixel);
            std::fclose(in);
            return 1;
        }
        const auto samples = static_cast<unsigned>(h.bitsPerPixel / 8);
        row.resize(static_cast<size_t>(h.bytesPerLine));
        Box marks[4];
        bool complete = true;
        for (uint32_t y = 0; y < h.height && complete; ++y) {
            complete = reader.readRow(row.data());
            for (uint32_t x = 0; complete && x < h.width; ++x) {
                if (!black(row.data() + static_cast<size_t>(x) * samples, samples))
                    continue;
                Box& m = marks[(y >= h.height / 2 ? 2 : 0) + (x >= h.width / 2 ? 1 : 0)];
                m.left = x < m.left ? x : m.left;
                m.right = x > m.right ? x : m.right;
                m.top = y < m.top ? y : m.top;
                m.bottom = y > m.bottom ? y : m.bottom;
                ++m.count;
            }
        }
        if (!complete) {
            std::fprintf(
                stderr, "kzcornerprobe: page %d ends early: %s\n", reader.pageNumber(), reader.problem().c_str());
            std::fclose(in);
            return 1;
        }
        std::string frame;
        const std::string problem = judge(marks, h.width, h.height, aspect, &frame);
        if (problem.empty()) {
            std::printf("ok %s\n", frame.c_str());
        } else {
            std::printf("bad: page %d: %s\n", reader.pageNumber(), problem.c_str());
            allGood = false;
        }
    }
    std::fclose(in);
    if (status == kzraster::StreamStatus::Broken) {
        std::fprintf(stderr, "kzcornerprobe: %s\n", reader.problem().c_str());
        return 1;
    }
    return allGood ? 0 : 1;
}
