// SPDX-License-Identifier: Apache-2.0
#include "page_geometry.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace kzraster {
namespace {

// Checks the arithmetic that fits a page to its imageable box, in three steps: rounding a pixel
// count, laying out pages that fit the format, and refusing those that do not. The layout cases
// state their boxes in points and their expected headers and crops in pixels, and one
// parameterized test compares every field of the result with them. The refusals sit right at the
// edges of the 32-bit signed sizes.
TEST(RoundHalfUp, RoundsHalfUpAndWrapsTheWholePart)
{
    // The whole part is taken modulo 2^32 and a fraction of at least one half adds one. So
    // 4294967297.7 has whole part 1 after wrapping and gives 2, while -0.5 has whole part 0 and a
    // negative fraction, which adds nothing. NaN and infinity give 0.
    const struct {
        double value;
        uint32_t expected;
    } cases[] = {
        {4762.5, 4763},
        {4762.49, 4762},
        {0.0, 0},
        {0.5, 1},
        {-0.5, 0},
        {-0.99, 0},
        {-1.5, 4294967295u},  // whole part -1 wraps, the fraction stays below one half
        {4294967295.5, 0},    // the carry wraps as well
        {4294967297.7, 2},
        {std::nan(""), 0},
        {std::numeric_limits<double>::infinity(), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(roundHalfUp(c.value), c.expected) << c.value;
}

// Points for a number of pixels at 600 dpi.
double pt(double pixels)
{
    // A point is 1/72 inch, so 600 pixels are 72 points.
    return pixels * 72.0 / 600.0;
}

// The first members are the input of layoutPage; output and crop are what it must produce.
struct LayoutCase {
    const char* name;
    PpmPageHeader page;
    ImageableBox box;
    int32_t resolution;
    RasterPageHeader output;
    CropWindow crop;
};

// Test names in listings show the case name, not the bytes of the case.
void PrintTo(const LayoutCase& c, std::ostream* os)
{
    *os << c.name;
}

// Takes 3 bytes per pixel for maxval 255 and 6 for 65535. The constants keep their defaults, and a
// square page is not landscape.
RasterPageHeader header(uint32_t w, uint32_t h, int32_t bytesPerPixel, int32_t res)
{
    RasterPageHeader r;
    r.width = w;
    r.height = h;
    r.bitsPerPixel = bytesPerPixel * 8;
    r.bytesPerLine = static_cast<int32_t>(w) * bytesPerPixel;
    r.bytesPerPage = r.bytesPerLine * static_cast<int32_t>(h);
    r.resolutionX = r.resolutionY = res;
    r.landscape = w > h ? 1 : 0;
    return r;
}

class LayoutPage : public testing::TestWithParam<LayoutCase> { };

TEST_P(LayoutPage, CutsEqualMarginsOffWhatIsTooLarge)
{
    const LayoutCase& c = GetParam();
    PageLayout layout;
    // Stops here on a refusal, since the fields of a refused layout are not worth comparing.
    ASSERT_EQ(layoutPage(c.page, c.box, c.resolution, &layout), PageCheck::Fits);
    const RasterPageHeader& o = layout.output;
    const RasterPageHeader& e = c.output;
    EXPECT_EQ(o.width, e.width);
    EXPECT_EQ(o.height, e.height);
    EXPECT_EQ(o.bitsPerPixel, e.bitsPerPixel);
    EXPECT_EQ(o.bytesPerLine, e.bytesPerLine);
    EXPECT_EQ(o.bytesPerPage, e.bytesPerPage);
    EXPECT_EQ(o.resolutionX, e.resolutionX);
    EXPECT_EQ(o.resolutionY, e.resolutionY);
    EXPECT_EQ(o.landscape, e.landscape);
    EXPECT_EQ(o.constants[0], 0u);
    EXPECT_EQ(o.constants[1], 1u);
    EXPECT_EQ(o.constants[2], 0u);
    EXPECT_EQ(layout.crop.left, c.crop.left);
    EXPECT_EQ(layout.crop.right, c.crop.right);
    EXPECT_EQ(layout.crop.top, c.crop.top);
    EXPECT_EQ(layout.crop.bottom, c.crop.bottom);

    // The input side is what is read: whole rows, every row.
    const int32_t bytesPerPixel = e.bitsPerPixel / 8;
    EXPECT_EQ(layout.input.width, static_cast<uint32_t>(c.page.width));
    EXPECT_EQ(layout.input.height, static_cast<uint32_t>(c.page.height));
    EXPECT_EQ(layout.input.bytesPerLine, c.page.width * bytesPerPixel);
    // The offset is in bytes, the crop in pixels: 5 pixels cut from the left at 6 bytes each skip
    // 30 bytes of every row.
    EXPECT_EQ(layout.rowOffset, c.crop.left * static_cast<uint32_t>(bytesPerPixel));
}

// 588 by 768 points, which makes 4900 by 6400 pixels at 600 dpi and 2450 by 3200 at 300.
const ImageableBox kLetter{12, 12, 600, 780};

// Left and top get the smaller half of an odd excess: 605 pixels into 600 leave 5, cut as 2 and 3.
// In HalfPixelRoundsUp the box is 1.5 by 0.75 points, or 12.5 by 6.25 pixels, rounded to 13 by 6;
// the excess of 7 and 14 is then cut as 3 and 4, and 7 and 7.
INSTANTIATE_TEST_SUITE_P(Cases, LayoutPage,
    testing::Values(
        LayoutCase{"Letter600", {5100, 6600, 255}, kLetter, 600, header(4900, 6400, 3, 600), {100, 100, 100, 100}},
        LayoutCase{"Letter300", {5100, 6600, 255}, kLetter, 300, header(2450, 3200, 3, 300), {1325, 1325, 1700, 1700}},
        LayoutCase{"OddExcessCutsTheSmallerHalfFirst", {605, 405, 255}, {0, 0, pt(600), pt(400)}, 600,
            header(600, 400, 3, 600), {2, 3, 2, 3}},
        LayoutCase{"TwoBytesPerSample", {610, 10, 65535}, {0, 0, pt(600), pt(400)}, 600, header(600, 10, 6, 600),
            {5, 5, 0, 0}},
        LayoutCase{"SmallerPageIsLeftAlone", {100, 50, 255}, kLetter, 600, header(100, 50, 3, 600), {}},
        LayoutCase{"ExactFitIsLeftAlone", {4900, 6400, 255}, kLetter, 600, header(4900, 6400, 3, 600), {}},
        // Cut only across: the landscape flag follows the new width.
        LayoutCase{"CutAcrossRecomputesLandscape", {5000, 4900, 255}, {0, 0, pt(4800), pt(6000)}, 600,
            header(4800, 4900, 3, 600), {100, 100, 0, 0}},
        LayoutCase{"ZeroWidth", {0, 10, 255}, kLetter, 600, header(0, 10, 3, 600), {}},
        LayoutCase{"ZeroHeight", {10, 0, 255}, kLetter, 600, header(10, 0, 3, 600), {}},
        LayoutCase{"HalfPixelRoundsUp", {20, 20, 255}, {1.5, 3, 3, 3.75}, 600, header(13, 6, 3, 600), {3, 4, 7, 7}}),
    [](const testing::TestParamInfo<LayoutCase>& p) { return p.param.name; });

// Sizes are judged before the cut: the box would trim these wide pages to 4900 pixels, yet they
// are still refused, because whole input rows have to be described. The limit is 2147483647 bytes
// for a row and for a page. At 3 bytes per pixel, 1000 by 715827 makes 2147481000 and fits, while
// one more row makes 2147484000 and does not.
TEST(LayoutPageRefuses, PagesWhoseRowsCannotBeReadOrDescribed)
{
    const struct {
        PpmPageHeader page;
        PageCheck check;
    } cases[] = {
        {{10, 10, 0}, PageCheck::UnsupportedMaxval},
        {{10, 10, 1}, PageCheck::UnsupportedMaxval},
        {{10, 10, 3}, PageCheck::UnsupportedMaxval},
        {{10, 10, 254}, PageCheck::UnsupportedMaxval},
        {{10, 10, 256}, PageCheck::UnsupportedMaxval},
        {{10, 10, 1023}, PageCheck::UnsupportedMaxval},
        {{10, 10, 65534}, PageCheck::UnsupportedMaxval},
        {{10, 10, 65536}, PageCheck::UnsupportedMaxval},
        {{10, 10, -1}, PageCheck::UnsupportedMaxval},
        {{-1, 10, 255}, PageCheck::NegativeSize},
        {{10, -5, 255}, PageCheck::NegativeSize},
        {{715827882, 1, 255}, PageCheck::Fits},      // 2147483646 bytes per row
        {{715827883, 1, 255}, PageCheck::TooLarge},  // one pixel more
        {{357913941, 1, 65535}, PageCheck::Fits},
        {{357913942, 1, 65535}, PageCheck::TooLarge},
        {{715827882, 2, 255}, PageCheck::TooLarge},  // bytes per page
        {{1000, 715827, 255}, PageCheck::Fits},
        {{1000, 715828, 255}, PageCheck::TooLarge},
    };
    for (const auto& c : cases) {
        PageLayout layout;
        EXPECT_EQ(layoutPage(c.page, kLetter, 600, &layout), c.check)
            << c.page.width << " x " << c.page.height << " maxval " << c.page.maxval;
    }
}

}  // namespace
}  // namespace kzraster
