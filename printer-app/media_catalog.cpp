// SPDX-License-Identifier: Apache-2.0
#include "media_catalog.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include <cups/ppd.h>
#include <cups/pwg.h>

#include "job_ppd.h"
#include "kzsettings.h"
#include "log_escape.h"

namespace kzapp {
namespace {

// Slack in points, both ends included: a width of 612 matches 611 to 613 but not 613.5.
constexpr float kSameSizePoints = 1.0f;

// A size CUPS knows keeps its PWG name; any other becomes a self-describing
// custom name made from the PPD's own name, e.g.
// "custom_kvenvmonarchrotated_190.5x98.43mm".
std::string pwgNameFor(const ppd_size_t& size)
{
    const int width = hundredthsOfMm(size.width);
    const int length = hundredthsOfMm(size.length);
    // For a size it does not know, libcups may answer with a custom_ name built from the
    // dimensions alone; that one is passed over so that the PPD's own name goes in below.
    pwg_media_t* known = pwgMediaForSize(width, length);
    if (known && std::strncmp(known->pwg, "custom_", 7) != 0)
        return known->pwg;
    std::string name;
    // Only letters and digits stay, because underscores separate the parts of a PWG name. The
    // casts keep bytes above 127 from reaching isalnum and tolower as negative values, which is
    // undefined.
    for (const char* c = size.name; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)))
            name += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    char formatted[128];
    // An empty name makes readSizes leave the size out.
    if (!pwgFormatSizeName(formatted, sizeof formatted, "custom", name.c_str(), width, length, nullptr))
        return "";
    return formatted;
}

// Keeps PWG names unique, so a lookup by name has one answer; of two choices with the same name
// the first stays.
bool alreadyListed(const MediaCatalog& catalog, const std::string& pwgName)
{
    for (const MediaSize& size : catalog.sizes)
        if (size.pwgName == pwgName)
            return true;
    return false;
}

// Every PageSize choice, looked up the way the raster filter does: marked on
// the PPD and fetched with selectPageSize, so both print the same box.
void readSizes(ppd_file_t* ppd, MediaCatalog* catalog)
{
    ppd_option_t* option = ppdFindOption(ppd, "PageSize");
    if (!option)
        return;
    for (int i = 0; i < option->num_choices; ++i) {
        const char* name = option->choices[i].choice;
        if (std::strcmp(name, "Custom") == 0)
            continue;
        ppdMarkOption(ppd, "PageSize", name);
        ppd_size_t* size = nullptr;
        // Written as !(x > 0) so that NaN is refused along with zero and negative sizes.
        if (selectPageSize(ppd, &size) < 0 || !size || !(size->width > 0) || !(size->length > 0))
            continue;
        MediaSize entry;
        entry.pwgName = pwgNameFor(*size);
        if (entry.pwgName.empty() || alreadyListed(*catalog, entry.pwgName))
            continue;
        entry.ppdName = name;
        entry.widthPoints = size->width;
        entry.lengthPoints = size->length;
        // These are edges, not margin widths: mediaCol in the driver subtracts right and top from
        // the paper size to get margins.
        entry.box = {size->left, size->bottom, size->right, size->top};
        catalog->sizes.push_back(entry);
        if (std::strcmp(name, option->defchoice) == 0)
            catalog->defaultPwgName = entry.pwgName;
    }
}

bool sameSize(float a, float b)
{
    return std::fabs(a - b) <= kSameSizePoints;
}

}  // namespace

int hundredthsOfMm(double points)
{
    // 72 points or 2540 hundredths of a millimetre make an inch: 612 points give 21590, and 595
    // give 20990.28, rounded to 20990.
    return static_cast<int>(std::lround(points * 2540.0 / 72.0));
}

bool loadMediaCatalog(const char* ppdPath, MediaCatalog* catalog, std::string* why)
{
    const kzsettings::PpdFile owned(ppdOpenFile(ppdPath));
    ppd_file_t* ppd = owned.get();
    if (!ppd) {
        int line = 0;
        ppd_status_t status = ppdLastError(&line);
        *why = "cannot read the PPD " + kzsettings::logEscape(ppdPath) + ": " + ppdErrorString(status) + " (line "
            + std::to_string(line) + ")";
        return false;
    }
    *catalog = MediaCatalog{};
    readSizes(ppd, catalog);
    catalog->customSizes = ppd->variable_sizes != 0;
    for (int i = 0; i < 2; ++i) {
        catalog->customMinPoints[i] = ppd->custom_min[i];
        catalog->customMaxPoints[i] = ppd->custom_max[i];
    }
    for (int i = 0; i < 4; ++i)
        catalog->customMargins[i] = ppd->custom_margins[i];

    if (catalog->sizes.empty()) {
        *why = "the PPD " + kzsettings::logEscape(ppdPath) + " has no page size";
        return false;
    }
    // Reached when the PPD's default is no size that was kept, such as Custom. front() is valid
    // because an empty list has already returned.
    if (catalog->defaultPwgName.empty())
        catalog->defaultPwgName = catalog->sizes.front().pwgName;
    return true;
}

bool findPageFrame(
    const MediaCatalog& catalog, const char* pwgName, float widthPoints, float lengthPoints, PageFrame* frame)
{
    // The name is tried over the whole list first, so it wins even when an earlier entry matches
    // the measurements.
    for (const MediaSize& size : catalog.sizes) {
        if (pwgName && size.pwgName == pwgName) {
            *frame = {size.widthPoints, size.lengthPoints, size.box};
            return true;
        }
    }
    for (const MediaSize& size : catalog.sizes) {
        if (sameSize(size.widthPoints, widthPoints) && sameSize(size.lengthPoints, lengthPoints)) {
            *frame = {size.widthPoints, size.lengthPoints, size.box};
            return true;
        }
    }
    // The negated comparisons turn NaN away too.
    if (!catalog.customSizes || !(widthPoints >= catalog.customMinPoints[0] - kSameSizePoints)
        || !(widthPoints <= catalog.customMaxPoints[0] + kSameSizePoints)
        || !(lengthPoints >= catalog.customMinPoints[1] - kSameSizePoints)
        || !(lengthPoints <= catalog.customMaxPoints[1] + kSameSizePoints))
        return false;
    // Margins become edges: a 400 x 600 page with margins of 12 all round gets the box 12, 12,
    // 388, 588.
    const float* m = catalog.customMargins;
    *frame = {widthPoints, lengthPoints, {m[0], m[1], widthPoints - m[2], lengthPoints - m[3]}};
    return true;
}

uint64_t picturePixelLimit(const MediaCatalog& catalog)
{
    double largest = 0;
    for (const MediaSize& size : catalog.sizes)
        largest = std::max(largest, static_cast<double>(size.widthPoints) * size.lengthPoints);
    if (catalog.customSizes)
        largest = std::max(largest, static_cast<double>(catalog.customMaxPoints[0]) * catalog.customMaxPoints[1]);
    // Applied twice because an area is scaled: 612 x 792 points are 5100 x 6600 pixels, which
    // gives a limit of 4 x 33,660,000 = 134,640,000.
    const double perPoint = 600.0 / 72.0;
    return static_cast<uint64_t>(4.0 * largest * perPoint * perPoint);
}

}  // namespace kzapp
