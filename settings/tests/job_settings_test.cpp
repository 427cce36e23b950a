// SPDX-License-Identifier: Apache-2.0
// The JobSettings record, and opening and closing a job's PPD and options.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "job_ppd.h"
#include "kzsettings.h"
#include "log_capture.h"
#include "ppd_fixture.h"
#include "test_files.h"

// Drives the filling of the settings record and the opening and closing of a job's PPD and
// options, on PPD fixtures. Most tests build an OpenJob from a fixture and an options string, then
// question the marked PPD and the option list it holds. The tests of a failing open and of the
// owning class work through the PPD environment variable instead. That variable belongs to the
// whole process, so a test that depends on it sets or removes it itself before it opens anything.
extern "C" int32_t numberUpFromC(const char* optionsString);

namespace {

using kzsettings_test::OpenJob;

// The layout is pinned at compile time: five integer words fill bytes 0 to 19, then the paper and
// imageable floats run from byte 20 to the last one at byte 40, 44 bytes in all. A field added,
// widened or moved stops the build here.
static_assert(sizeof(JobSettings) == 11 * 4, "eleven 32-bit words without gaps");
static_assert(offsetof(JobSettings, colorMode) == 4 * 4);
static_assert(offsetof(JobSettings, paperWidth) == 5 * 4);
static_assert(offsetof(JobSettings, imageableTop) == 10 * 4);

// Used to demand that the size fields are copied exactly, not merely that they come out
// numerically equal.
bool sameBits(float a, float b)
{
    // The bit patterns are what is compared: 0.0 and -0.0 differ, a NaN equals itself.
    return std::memcmp(&a, &b, sizeof a) == 0;  // NOLINT(bugprone-suspicious-memory-comparison)
}

TEST(FillJobSettings, GathersTheJobsChoicesAndCopiesTheSizeRecord)
{
    // The words are pageSize, inputTray, collate, duplex and colorMode, in the order of the
    // record. The first two rows give the same options and differ only in the extra PPD line,
    // which alone turns the colour word from 17 into 1.
    const struct {
        const char* options;
        const char* extraLines;
        const char* sizeName;
        int32_t words[5];
    } cases[] = {
        {"PageSize=A4", "", "A4", {2, 0, 1, 0, 17}},
        {"PageSize=A4", "*KVMonochromeMode: Black\n", "A4", {2, 0, 1, 0, 1}},
        {"PageRegion=Letter InputSlot=2ndTray Duplex=DuplexNoTumble", "", "Letter", {0, 3, 1, 1, 17}},
        // Short-edge two-sided conflicts with the bypass tray: the record asks for one side.
        {"PageSize=Letter InputSlot=BypassTray Duplex=DuplexTumble Collate=False KVColorMode=Color", "", "Letter",
            {0, 1, 0, 0, 22}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        OpenJob job("kzsettings.ppd", c.options, c.extraLines);
        JobSettings settings;
        // A field that the call forgets to write keeps 0x5A5A5A5A, a value no row expects.
        std::memset(&settings, 0x5A, sizeof settings);
        ASSERT_EQ(fillJobSettings(job.ppd, &settings), 0);
        EXPECT_EQ(settings.pageSize, c.words[0]);
        EXPECT_EQ(settings.inputTray, c.words[1]);
        EXPECT_EQ(settings.collate, c.words[2]);
        EXPECT_EQ(settings.duplex, c.words[3]);
        EXPECT_EQ(settings.colorMode, c.words[4]);
        // The size is looked up by an explicit name in the same open PPD, so the expected numbers
        // come from the file and not from a second copy in the test.
        const ppd_size_t* size = ppdPageSize(job.ppd, c.sizeName);
        ASSERT_NE(size, nullptr);
        EXPECT_TRUE(sameBits(settings.paperWidth, size->width));
        EXPECT_TRUE(sameBits(settings.paperLength, size->length));
        EXPECT_TRUE(sameBits(settings.imageableLeft, size->left));
        EXPECT_TRUE(sameBits(settings.imageableBottom, size->bottom));
        EXPECT_TRUE(sameBits(settings.imageableRight, size->right));
        EXPECT_TRUE(sameBits(settings.imageableTop, size->top));
    }
}

// With no size, word 0 says -1 and every later word keeps what the caller put there.
TEST(FillJobSettings, NoPageSizeStopsAtWordZero)
{
    // Both rows give -1, but only the first reports an error; the second has a marked region and
    // must stay silent.
    const struct {
        const char* options;
        const char* message;
    } cases[] = {
        {nullptr, "ERROR: No PageSize & PageRegion specified.\n"},
        {"PageRegion=Tabloid", ""},  // marked, but the PPD has no size record for it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options ? c.options : "(none)");
        OpenJob job("kzsettings.ppd", c.options);
        JobSettings settings, before;
        std::memset(&settings, 0x5A, sizeof settings);
        before = settings;
        kztest::LogCapture log;
        int32_t result = fillJobSettingsLogged(job.ppd, &settings, log.sink());
        EXPECT_EQ(log.text(), c.message);
        EXPECT_EQ(result, -1);
        EXPECT_EQ(settings.pageSize, -1);
        // Skips the four bytes of word 0 and compares the other 40 with the snapshot. Comparing
        // raw bytes works because the record has no gaps.
        EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(&settings) + 4, reinterpret_cast<const char*>(&before) + 4,
                      sizeof settings - 4),
            0);
    }
}

TEST(OpenJobPpd, PpdThatCannotBeOpened)
{
    kztest::TempDir dir;
    kztest::writeFile(dir.file("notes.txt"), "not a PPD\n");
    // This string has to outlive the loop, as the table keeps only a pointer into it.
    const std::string notPpd = dir.file("notes.txt");
    const char* cases[] = {nullptr, "", "/nonexistent/queue.ppd", notPpd.c_str()};
    for (const char* path : cases) {
        SCOPED_TRACE(path ? path : "(unset)");
        // setenv needs a string, so the null row stands for a variable that is removed.
        if (path)
            setenv("PPD", path, 1);
        else
            unsetenv("PPD");
        // Each output starts with a recognisable value. A failed open must replace the PPD pointer
        // with null, yet leave the count at 7 and the list pointer on the sentinel.
        ppd_file_t unrelated{};
        ppd_file_t* ppd = &unrelated;
        int numOptions = 7;
        cups_option_t sentinel{};
        cups_option_t* options = &sentinel;
        kztest::LogCapture log;
        int32_t result = openJobPpdLogged(&ppd, &numOptions, &options, "PageSize=A4", log.sink());
        EXPECT_EQ(log.text(), "ERROR: cannot open PPD\n");
        EXPECT_EQ(result, 1);
        EXPECT_EQ(ppd, nullptr);
        EXPECT_EQ(numOptions, 7);
        EXPECT_EQ(options, &sentinel);
    }
}

TEST(OpenJobPpd, MarksDefaultsThenTheJobsOptions)
{
    // Without job options the only source of a marked size is the PPD's own default.
    OpenJob defaults("kzsettings-case.ppd", nullptr);
    const ppd_choice_t* size = ppdFindMarkedChoice(defaults.ppd, "PageSize");
    ASSERT_NE(size, nullptr);
    EXPECT_STREQ(size->choice, "A4");

    OpenJob job("kzsettings.ppd", "PageSize=Letter InputSlot=2ndTray number-up=2");
    EXPECT_EQ(job.numOptions, 3);
    ASSERT_NE(job.options, nullptr);
    // The job's options arrive in two places: number-up is read from the list, while InputSlot is
    // read back from the marks in the PPD, where 2ndTray gives 3.
    EXPECT_STREQ(cupsGetOption("number-up", job.numOptions, job.options), "2");
    EXPECT_EQ(getInputTray(job.ppd), 3);
    const ppd_choice_t* letter = ppdFindMarkedChoice(job.ppd, "PageSize");
    ASSERT_NE(letter, nullptr);
    EXPECT_STREQ(letter->choice, "Letter");
}

// No options leave no list at all, which the queries answer as such.
TEST(OpenJobPpd, NoOptionsLeaveNoList)
{
    // The cast gives the braced list a single element type; a bare nullptr beside string literals
    // would not compile.
    for (const char* optionsString : {static_cast<const char*>(nullptr), "", "   "}) {
        SCOPED_TRACE(optionsString ? optionsString : "(null)");
        OpenJob job("kzsettings.ppd", optionsString);
        EXPECT_NE(job.ppd, nullptr);
        EXPECT_EQ(job.numOptions, 0);
        EXPECT_EQ(job.options, nullptr);
        EXPECT_EQ(getNumberUp(job.numOptions, job.options), -1);
        EXPECT_EQ(getPageSet(job.numOptions, job.options), -1);
        EXPECT_EQ(getOutputOrder(job.numOptions, job.options), 0);
    }
    // Nothing is expected afterwards: the test passes if closing a job that holds nothing simply
    // returns.
    closeJobPpd(nullptr, 0, nullptr);
}

// The owner moves its job on and closes it once; a failed open leaves it empty.
TEST(JobPpd, OwnsTheOpenJobUntilItGoes)
{
    kzsettings_test::PpdFile file("kzsettings.ppd");
    setenv("PPD", file.path().c_str(), 1);
    kzsettings::JobPpd job;
    ASSERT_EQ(job.open("PageSize=Letter number-up=2", nullptr), 0);
    kzsettings::JobPpd moved = std::move(job);
    EXPECT_EQ(job.ppd(), nullptr);  // NOLINT(bugprone-use-after-move): the moved-from owner holds nothing
    EXPECT_EQ(job.options(), nullptr);
    ASSERT_NE(moved.ppd(), nullptr);
    EXPECT_EQ(getNumberUp(moved.numOptions(), moved.options()), 2);
    const ppd_choice_t* letter = ppdFindMarkedChoice(moved.ppd(), "PageSize");
    ASSERT_NE(letter, nullptr);
    EXPECT_STREQ(letter->choice, "Letter");

    // The owner still holds the first job with its two options when the second open fails, so the
    // null PPD and the zero count show that the old job is dropped, not kept.
    unsetenv("PPD");
    kztest::LogCapture log;
    EXPECT_EQ(moved.open("PageSize=A4", log.sink()), 1);
    EXPECT_EQ(log.text(), "ERROR: cannot open PPD\n");
    EXPECT_EQ(moved.ppd(), nullptr);
    EXPECT_EQ(moved.numOptions(), 0);
}

TEST(Header, UsableFromC)
{
    EXPECT_EQ(numberUpFromC("number-up=4"), 4);
    EXPECT_EQ(numberUpFromC(nullptr), -1);
}

}  // namespace
