// SPDX-License-Identifier: Apache-2.0
// Page-size selection on real PPD files through libcups.
#include "kzsettings.h"

#include <gtest/gtest.h>
#include <string>

#include "log_capture.h"

namespace {

const std::string kFixtures = KZ_SETTINGS_FIXTURES;

// A PPD marked the way the filter marks it: defaults, then the job's options.
class MarkedPpd {
public:
    MarkedPpd(const std::string& path, const char* options) : ppd_(ppdOpenFile(path.c_str()))
    {
        if (!ppd_)
            throw std::runtime_error("cannot open " + path);
        ppdMarkDefaults(ppd_);
        numOptions_ = cupsParseOptions(options, 0, &options_);
        if (options_)
            cupsMarkOptions(ppd_, numOptions_, options_);
    }
    ~MarkedPpd()
    {
        cupsFreeOptions(numOptions_, options_);
        ppdClose(ppd_);
    }
    ppd_file_t* get() const { return ppd_; }

private:
    ppd_file_t* ppd_;
    int numOptions_ = 0;
    cups_option_t* options_ = nullptr;
};

// Runs selectPageSize and hands back what it reported, as the filters write it.
int32_t selectReporting(ppd_file_t* ppd, ppd_size_t** size, std::string* err)
{
    kztest::LogCapture log;
    int32_t code = selectPageSizeLogged(ppd, size, log.sink());
    *err = log.text();
    return code;
}

struct SelectCase {
    const char* name;
    const char* ppd;
    const char* options;
    int32_t code;
    const char* record;  // name of the size record handed back, or null
    float left;          // its imageable left edge, to tell records apart
};

// Test names in listings show the case name, not the bytes of the case.
void PrintTo(const SelectCase& c, std::ostream* os)
{
    *os << c.name;
}

class SelectPageSize : public testing::TestWithParam<SelectCase> { };

TEST_P(SelectPageSize, GivesTheCodeAndTheMarkedSizesOwnRecord)
{
    const SelectCase& c = GetParam();
    MarkedPpd ppd(kFixtures + "/" + c.ppd, c.options);
    ppd_size_t* size = nullptr;
    std::string err;
    EXPECT_EQ(selectReporting(ppd.get(), &size, &err), c.code);
    EXPECT_EQ(err, "");
    if (!c.record) {
        EXPECT_EQ(size, nullptr);
        return;
    }
    ASSERT_NE(size, nullptr);
    EXPECT_STREQ(size->name, c.record);
    EXPECT_EQ(size->left, c.left);
}

INSTANTIATE_TEST_SUITE_P(Cases, SelectPageSize,
    testing::Values(SelectCase{"DefaultA4", "sizes.ppd", "", 2, "A4", 3},
        SelectCase{"JobLegal", "sizes.ppd", "PageSize=Legal", 1, "Legal", 2},
        SelectCase{"RegionWhenNoSizeIsMarked", "sizes.ppd", "PageRegion=Letter", 0, "Letter", 1},
        SelectCase{"EnvMonarch", "sizes.ppd", "PageSize=EnvMonarch", 7, "EnvMonarch", 5},
        SelectCase{"RotatedMonarchOwnRecord", "sizes.ppd", "PageSize=KVEnvMonarchRotated", 7, "KVEnvMonarchRotated", 6},
        SelectCase{"RotatedDL", "sizes.ppd", "PageSize=KVEnvDLRotated", 9, "KVEnvDLRotated", 8},
        SelectCase{"UnlistedNameKeepsItsRecord", "sizes.ppd", "PageSize=A3", 2, "A3", 4},
        SelectCase{"PrefixOfListedName", "sizes.ppd", "PageSize=A4Small", 2, "A4Small", 9},
        SelectCase{"Custom", "sizes.ppd", "PageSize=Custom.100x200", 255, "Custom", 10},
        SelectCase{"LowerCaseLetterIsNotLetter", "lowercase-letter.ppd", "", 2, "letter", 18},
        SelectCase{"RegionWithoutSizeRecord", "sizes.ppd", "PageRegion=RegionOnly", -1, nullptr, 0}),
    [](const testing::TestParamInfo<SelectCase>& p) { return p.param.name; });

TEST(SelectPageSizeNothingMarked, SaysSoOnceAndLeavesTheRecordPointer)
{
    MarkedPpd ppd(kFixtures + "/no-default-size.ppd", "");
    ppd_size_t sentinel{};
    ppd_size_t* size = &sentinel;
    std::string err;
    EXPECT_EQ(selectReporting(ppd.get(), &size, &err), -1);
    EXPECT_EQ(err, "ERROR: No PageSize & PageRegion specified.\n");
    EXPECT_EQ(size, &sentinel);
}

// sizes.ppd takes custom sizes from 72 x 72 to 612 x 1008 points.
TEST(SelectPageSizeCustom, HoldsTheJobsSizeToThePpdsLimits)
{
    const struct {
        const char* options;
        int32_t code;
        const char* size;  // as the one ERROR line names it; null: no line
    } cases[] = {
        {"PageSize=Custom.72x72", 255, nullptr},
        {"PageSize=Custom.612x1008", 255, nullptr},
        {"PageSize=Custom.71.9x500", -1, "71.9 x 500"},
        {"PageSize=Custom.300x1009", -1, "300 x 1009"},
        {"PageSize=Custom.-5x-5", -1, "-5 x -5"},
        {"PageSize=Custom.3e38x3e38", -1, "3e+38 x 3e+38"},  // once wrapped to a 0 x 0 page
        {"PageSize=Custom.100x100in", -1, "7200 x 7200"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        MarkedPpd ppd(kFixtures + "/sizes.ppd", c.options);
        ppd_size_t* size = nullptr;
        std::string err;
        EXPECT_EQ(selectReporting(ppd.get(), &size, &err), c.code);
        ASSERT_NE(size, nullptr);
        EXPECT_STREQ(size->name, "Custom");
        if (!c.size) {
            EXPECT_EQ(err, "");
            continue;
        }
        EXPECT_EQ(err,
            "ERROR: the custom page size " + std::string(c.size)
                + " points is outside the printer's limits of 72 x 72 to 612 x 1008 points.\n");
    }
}

// The bundled PPD must offer every size of the printer's code table, each with
// paper dimensions and an imageable box inside them.
TEST(BundledPpd, HasEverySizeOfTheCodeTable)
{
    const struct {
        const char* name;
        int32_t code;
    } sizes[] = {
        {"Letter", 0},
        {"Legal", 1},
        {"A4", 2},
        {"Executive", 3},
        {"Env10", 6},
        {"EnvMonarch", 7},
        {"KVEnvMonarchRotated", 7},
        {"EnvC5", 8},
        {"EnvDL", 9},
        {"KVEnvDLRotated", 9},
        {"B5", 11},
        {"KVPostcard", 13},
        {"KVReplyPostcard", 14},
        {"A5", 15},
        {"FanFoldGermanLegal", 205},
        {"KVEnvYou2", 224},
        {"KVEnvYou2Rotated", 224},
        {"KVEnvYou3", 225},
        {"KVEnvYou3Rotated", 225},
        {"KVEnvYou4", 226},
        {"KVEnvYouChou3", 227},
        {"EnvChou3", 228},
        {"Custom.300x400", 255},
    };
    for (const auto& s : sizes) {
        MarkedPpd ppd(KZ_BUNDLED_PPD, ("PageSize=" + std::string(s.name)).c_str());
        ppd_size_t* size = nullptr;
        EXPECT_EQ(selectPageSize(ppd.get(), &size), s.code) << s.name;
        ASSERT_NE(size, nullptr) << s.name;
        EXPECT_GT(size->width, 0) << s.name;
        EXPECT_GT(size->length, 0) << s.name;
        EXPECT_TRUE(0 <= size->left && size->left < size->right && size->right <= size->width) << s.name;
        EXPECT_TRUE(0 <= size->bottom && size->bottom < size->top && size->top <= size->length) << s.name;
    }
}

}  // namespace
