// SPDX-License-Identifier: Apache-2.0
// The paper sizes a KZ printer takes, read from the bundled PPD: each page
// size with its PWG media name, its paper size and the imageable box that the
// printer stream is cut to, plus the limits of custom sizes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "page_geometry.h"

namespace kzapp {

struct MediaSize {
    std::string pwgName;  // e.g. "na_letter_8.5x11in"
    std::string ppdName;  // e.g. "Letter"
    float widthPoints = 0;
    float lengthPoints = 0;
    kzraster::ImageableBox box;  // in points, from the lower left corner
};

struct MediaCatalog {
    std::vector<MediaSize> sizes;  // in the PPD's order, one per PWG name
    std::string defaultPwgName;    // the PPD's default page size
    bool customSizes = false;
    float customMinPoints[2] = {0, 0};  // width, length
    float customMaxPoints[2] = {0, 0};
    float customMargins[4] = {0, 0, 0, 0};  // left, bottom, right, top in points
};

// The paper a page is printed on and the box it is cut to.
struct PageFrame {
    float widthPoints = 0;
    float lengthPoints = 0;
    kzraster::ImageableBox box;
};

// Reads the PPD's page sizes; false with the reason when it has none.
bool loadMediaCatalog(const char* ppdPath, MediaCatalog* catalog, std::string* why);

// The frame of a page: a listed size by its PWG name, else by its paper size
// (within a point), else a custom size inside the PPD's limits with the PPD's
// custom margins. False when the size is none of these.
bool findPageFrame(
    const MediaCatalog& catalog, const char* pwgName, float widthPoints, float lengthPoints, PageFrame* frame);

// The most pixels a picture may bring: four times those of the largest page
// (custom sizes included) at 600 dpi, room for any photograph a page can show
// and far below what a picture that only claims a size would unpack to.
uint64_t picturePixelLimit(const MediaCatalog& catalog);

// Hundredths of millimetres, as IPP counts them.
int hundredthsOfMm(double points);

}  // namespace kzapp
