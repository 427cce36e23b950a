// SPDX-License-Identifier: Apache-2.0
// The one settings decision: from a PPD with a job's options marked, and
// from a job's IPP attributes.
#include "print_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "log_capture.h"

namespace {

// The fixture PPD with the job's options marked, as a filter opens it.
class MarkedPpd {
public:
    explicit MarkedPpd(const char* options)
    {
        ppd_ = ppdOpenFile(JOB_PPD);
        // The defaults go first because marking an option replaces the choice marked before it; in
        // the other order they would overwrite what the job asked for.
        ppdMarkDefaults(ppd_);
        // The parser allocates the array, and the count it returns is needed again to free it, so
        // both stay in the object until the destructor.
        count_ = cupsParseOptions(options, 0, &options_);
        cupsMarkOptions(ppd_, count_, options_);
    }
    ~MarkedPpd()
    {
        cupsFreeOptions(count_, options_);
        ppdClose(ppd_);
    }
    // The PPD and the option array are owned through raw pointers, so a copy would free both
    // twice.
    MarkedPpd(const MarkedPpd&) = delete;
    MarkedPpd& operator=(const MarkedPpd&) = delete;
    // The pointer stays owned by this object and is valid only as long as it lives.
    ppd_file_t* get() const { return ppd_; }

private:
    ppd_file_t* ppd_ = nullptr;
    int count_ = 0;
    cups_option_t* options_ = nullptr;
};

// Either option name brings the resolution down to 300, while the PPM value follows KVOutputMode
// alone: "Resolution=300x300dpi" by itself must give 300 and 600. A value that is neither 300 nor
// 600, such as 1200x1200dpi, falls back to 600 for both.
TEST(DecideFromPpd, ResolutionIs300OnlyWhenAskedByEitherName)
{
    const struct {
        const char* options;
        int resolution;
        int ppmResolution;  // the PPM filter reads KVOutputMode alone
    } cases[] = {
        {"", 600, 600},
        {"KVOutputMode=300x300", 300, 300},
        {"Resolution=300x300dpi", 300, 600},
        {"KVOutputMode=300x300 Resolution=300x300dpi", 300, 300},
        {"KVOutputMode=600x600 Resolution=600x600dpi", 600, 600},
        {"Resolution=1200x1200dpi", 600, 600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        MarkedPpd ppd(c.options);
        // Fresh settings for each row, so that a value left by the row before cannot satisfy a
        // check.
        kzjob::PrintSettings settings;
        kztest::LogCapture log;
        EXPECT_EQ(kzjob::decideFromPpd(ppd.get(), log.sink(), &settings).problem, kzjob::PageSizeProblem::None);
        EXPECT_EQ(settings.resolution, c.resolution);
        EXPECT_EQ(settings.ppmResolution, c.ppmResolution);
    }
}

// The expected tops are the page length less the top margin, in points: 792 - 12 = 780 for Letter
// and 842 - 10 = 832 for A4. A region without a size record must be reported as a problem and must
// leave the name empty and the sizes at 0.
TEST(DecideFromPpd, PageSizeThenPageRegion)
{
    const struct {
        const char* options;
        kzjob::PageSizeProblem problem;
        const char* name;
        float width;
        double boxTop;
    } cases[] = {
        {"", kzjob::PageSizeProblem::None, "Letter", 612, 780},
        {"PageSize=A4", kzjob::PageSizeProblem::None, "A4", 595, 832},
        // Marking a region unmarks the page size: the region counts.
        {"PageRegion=A4", kzjob::PageSizeProblem::None, "A4", 595, 832},
        {"PageRegion=RegionOnly", kzjob::PageSizeProblem::NoSizeRecord, "", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        MarkedPpd ppd(c.options);
        kzjob::PrintSettings settings;
        kztest::LogCapture log;
        const kzjob::PpdDecision decision = kzjob::decideFromPpd(ppd.get(), log.sink(), &settings);
        // The captured log is added to the failure text, since the decision writes its messages
        // there and not to the test's output.
        EXPECT_EQ(decision.problem, c.problem) << log.text();
        EXPECT_EQ(settings.pageSizeName, c.name);
        // Exact comparison of floating-point values works here because the expected sizes are
        // whole points, which float and double hold without rounding.
        EXPECT_EQ(settings.paperWidth, c.width);
        EXPECT_EQ(settings.box.top, c.boxTop);
        // The choice is checked only for this problem, where it has to name the region that was
        // marked but has no size.
        if (c.problem == kzjob::PageSizeProblem::NoSizeRecord) {
            EXPECT_EQ(decision.choice, "RegionOnly");
        }
    }
}

// The middle rows set one option each and check all four flags, so an option that reached the
// wrong flag would show. The first row holds the defaults to false, and the last proves that the
// four can be on together.
TEST(DecideFromPpd, ColourModeAndEffectsAsMarked)
{
    const struct {
        const char* options;
        bool monochrome, tonerSaving, turnPage, skipBlankPages;
    } cases[] = {
        {"", false, false, false, false},
        {"KVColorMode=Monochrome", true, false, false, false},
        {"KVColorMode=Color", false, false, false, false},
        {"KVTonerSaver=True", false, true, false, false},
        {"KVTurnPage=True", false, false, true, false},
        {"KVSkip=True", false, false, false, true},
        {"KVColorMode=Monochrome KVTonerSaver=True KVTurnPage=True KVSkip=True", true, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        MarkedPpd ppd(c.options);
        kzjob::PrintSettings settings;
        kztest::LogCapture log;
        kzjob::decideFromPpd(ppd.get(), log.sink(), &settings);
        EXPECT_EQ(settings.monochrome, c.monochrome);
        EXPECT_EQ(settings.tonerSaving, c.tonerSaving);
        EXPECT_EQ(settings.turnPage, c.turnPage);
        EXPECT_EQ(settings.skipBlankPages, c.skipBlankPages);
        // pdftopdf has fitted the pages already.
        EXPECT_EQ(settings.scaling, kzjob::Scaling::None);
    }
}

// Draft quality wins over the printer resolution: 600 with draft gives 300. Without draft only 300
// gives 300; 0 and 1200 both end at 600.
TEST(DecideFromIpp, ResolutionFromPrinterResolutionOrDraftQuality)
{
    const struct {
        int printerResolution;
        bool draft;
        int resolution;
    } cases[]
        = {{0, false, 600}, {600, false, 600}, {300, false, 300}, {0, true, 300}, {600, true, 300}, {1200, false, 600}};
    for (const auto& c : cases) {
        kzjob::IppJob job;
        job.printerResolution = c.printerResolution;
        job.draftQuality = c.draft;
        const kzjob::PrintSettings settings = kzjob::decideFromIpp(job);
        EXPECT_EQ(settings.resolution, c.resolution) << c.printerResolution << (c.draft ? " draft" : "");
        // Unlike the PPD path, where the two can differ, a job from IPP must get the same
        // resolution for both.
        EXPECT_EQ(settings.ppmResolution, c.resolution);
    }
}

// Only the exact text "true" switches an effect on. A null pointer, an empty text, "false" and
// "yes" all leave it off, so a missing option must be handled without reading the pointer.
TEST(DecideFromIpp, EffectsFromTheVendorOptions)
{
    const struct {
        const char* value;
        bool on;
    } cases[] = {{nullptr, false}, {"true", true}, {"false", false}, {"yes", false}, {"", false}};
    for (const auto& c : cases) {
        kzjob::IppJob job;
        // One value goes to all three options, so each row tests the same rule on three fields.
        job.tonerSaver = job.turnPage = job.skipBlankPages = c.value;
        const kzjob::PrintSettings settings = kzjob::decideFromIpp(job);
        EXPECT_EQ(settings.tonerSaving, c.on) << (c.value ? c.value : "(none)");
        EXPECT_EQ(settings.turnPage, c.on);
        EXPECT_EQ(settings.skipBlankPages, c.on);
    }
    // Monochrome is a plain flag in the job and not a text, so it is tested apart from the table.
    kzjob::IppJob gray;
    gray.monochrome = true;
    EXPECT_TRUE(kzjob::decideFromIpp(gray).monochrome);
}

// Unknown input falls back and does not fail: the empty keyword and "stretch" give Auto, and the
// numbers 0 and 7, on either side of the range 3 to 6, give None. Note that 5 is the reversed
// landscape and 6 the reversed portrait, so the numbers do not follow a steady turn.
TEST(DecideFromIpp, ScalingAndOrientationAsIppNamesThem)
{
    const struct {
        const char* keyword;
        kzjob::Scaling scaling;
    } scalings[] = {{"auto", kzjob::Scaling::Auto}, {"auto-fit", kzjob::Scaling::AutoFit}, {"fit", kzjob::Scaling::Fit},
        {"fill", kzjob::Scaling::Fill}, {"none", kzjob::Scaling::None}, {"", kzjob::Scaling::Auto},
        {"stretch", kzjob::Scaling::Auto}};
    for (const auto& c : scalings)
        EXPECT_EQ(kzjob::scalingFromKeyword(c.keyword), c.scaling) << c.keyword;
    const struct {
        int value;
        kzjob::Orientation orientation;
    } orientations[] = {{0, kzjob::Orientation::None}, {3, kzjob::Orientation::Portrait},
        {4, kzjob::Orientation::Landscape}, {5, kzjob::Orientation::ReverseLandscape},
        {6, kzjob::Orientation::ReversePortrait}, {7, kzjob::Orientation::None}};
    for (const auto& c : orientations)
        EXPECT_EQ(kzjob::orientationFromIpp(c.value), c.orientation) << c.value;
}

// Paper name, length and box pass through unchanged, but the copy count has a floor: 0 becomes 1,
// while 3 stays 3.
TEST(DecideFromIpp, CopiesAndPaperTakenAsGiven)
{
    kzjob::IppJob job;
    job.pageSizeName = "A4";
    job.paperWidth = 595;
    job.paperLength = 842;
    // The order is left, bottom, right, top: 10 points in from each edge of 595 by 842 gives 585
    // and 832.
    job.box = {10, 10, 585, 832};
    job.copies = 0;
    kzjob::PrintSettings settings = kzjob::decideFromIpp(job);
    EXPECT_EQ(settings.copies, 1);
    EXPECT_EQ(settings.pageSizeName, "A4");
    EXPECT_EQ(settings.paperLength, 842);
    EXPECT_EQ(settings.box.right, 585);
    job.copies = 3;
    EXPECT_EQ(kzjob::decideFromIpp(job).copies, 3);
}

}  // namespace
