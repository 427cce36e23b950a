// SPDX-License-Identifier: Apache-2.0
#include "document_size.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace kzjob {
namespace {

// The header comments come first; a document's header is far shorter.
constexpr size_t kHeaderBytes = 64 * 1024;
constexpr double kMostPoints = 14400;  // 200 inches

bool plausible(double points)
{
    // strtod also reads "nan" and "inf"; a NaN fails both comparisons and infinity the second, so
    // neither becomes a size.
    return points >= 1 && points <= kMostPoints;
}

// Reads count numbers from text; false when one is missing.
bool numbers(const char* text, double* out, int count)
{
    // strtod skips leading white space and end marks where it stopped, so each turn carries on
    // behind the last number. On false, out may be partly filled.
    for (int i = 0; i < count; ++i) {
        char* end = nullptr;
        out[i] = std::strtod(text, &end);
        if (end == text)
            return false;
        text = end;
    }
    return true;
}

}  // namespace

DocumentSize headerPageSize(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    DocumentSize media;
    DocumentSize box;
    std::string line;
    size_t read = 0;
    while (read < kHeaderBytes && std::getline(in, line)) {
        read += line.size() + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind("%%EndComments", 0) == 0 || (read > line.size() + 1 && line.rfind("%%", 0) != 0))
            break;
        double v[4];
        const std::string mediaKey = "%%DocumentMedia:";
        const std::string boxKey = "%%BoundingBox:";
        // The first usable line of each kind wins. A value such as "(atend)" holds no number, so
        // the box stays open for a later line.
        if (!media.known && line.rfind(mediaKey, 0) == 0) {
            // The name is a word (or a parenthesised text) before the numbers.
            size_t at = line.find_first_not_of(' ', mediaKey.size());
            // Leaves at on the character before the numbers: in "%%DocumentMedia: A4 595 842" the
            // space after A4, in "(My Size) 595 842" the closing parenthesis. Without such a
            // character the line is passed over.
            if (at != std::string::npos && line[at] == '(')
                at = line.find(')', at);
            else if (at != std::string::npos)
                at = line.find(' ', at);
            if (at != std::string::npos && numbers(line.c_str() + at + 1, v, 2) && plausible(v[0]) && plausible(v[1]))
                media = {true, v[0], v[1]};
        } else if (!box.known && line.rfind(boxKey, 0) == 0 && numbers(line.c_str() + boxKey.size(), v, 4) && v[0] == 0
            && v[1] == 0 && plausible(v[2]) && plausible(v[3])) {
            box = {true, v[2], v[3]};
        }
    }
    // The media size wins even when the box came first. With neither found, the result is a box
    // whose known is false.
    return media.known ? media : box;
}

std::string pageSizeRequest(const DocumentSize& size)
{
    char text[96];
    // 595 by 842 gives "[595.00 842.00]". Sizes up to 14400 take eight characters each, so the
    // text stays well within the buffer.
    std::snprintf(text, sizeof text, "<</PageSize [%.2f %.2f]>> setpagedevice", size.widthPoints, size.lengthPoints);
    return text;
}

}  // namespace kzjob
