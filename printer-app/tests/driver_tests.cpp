// SPDX-License-Identifier: Apache-2.0
// The driver callback's printer description: the queue's own options as
// vendor attributes, and the job options they reach the driver as.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "kz_driver.h"

namespace {

// Runs the driver callback on the catalog of the test PPD and checks the queue's options in both
// directions: what the callback puts into the driver data and the IPP attributes, and what
// addVendorDefaults makes of a job's options. Each test builds its own Driver and calls describe()
// before it looks at data or attrs, which are only zeroed and null until then. The media names in
// data point into context, so one object holds both.
struct Driver {
    kzapp::DriverContext context;
    pappl_pr_driver_data_t data;
    ipp_t* attrs = nullptr;

    Driver()
    {
        std::string why;
        // A fatal ASSERT_ macro cannot stand in a constructor, so a catalog that fails to load is
        // recorded here with its reason and the test still goes on to describe().
        EXPECT_TRUE(kzapp::loadMediaCatalog(KZ_TEST_PPD, &context.catalog, &why)) << why;
        kzapp::nameCustomRange(&context);
        std::memset(&data, 0, sizeof data);  // PAPPL clears it so before the callback
    }
    // The fixture owns the attributes the callback hands out. Without a describe() the pointer is
    // still null, which ippDelete ignores.
    ~Driver() { ippDelete(attrs); }
    // The callback gets no PAPPL system and an empty device ID here, so its answer can rest only
    // on the driver name, the URI and the context.
    bool describe(const char* uri = "socket://192.0.2.1:9100")
    {
        return kzapp::kzDriverCallback(nullptr, kzapp::kDriverName, uri, "", &data, &attrs, &context);
    }
};

TEST(Driver, OffersTheQueuesOptionsAsBooleansThatDefaultToFalse)
{
    Driver driver;
    ASSERT_TRUE(driver.describe());
    // Fatal, because the loop below reads vendor[0] to vendor[2].
    ASSERT_EQ(driver.data.num_vendor, 3);
    const char* names[] = {"kv-toner-saver", "kv-turn-page", "kv-skip-blank-pages"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(driver.data.vendor[i], names[i]);
        const std::string name = names[i];
        // IPP_TAG_ZERO matches a value of any type, so an attribute of the wrong type is found and
        // then fails the tag check, rather than looking as if it were missing.
        ipp_attribute_t* supported = ippFindAttribute(driver.attrs, (name + "-supported").c_str(), IPP_TAG_ZERO);
        ipp_attribute_t* byDefault = ippFindAttribute(driver.attrs, (name + "-default").c_str(), IPP_TAG_ZERO);
        ASSERT_NE(supported, nullptr) << name;
        ASSERT_NE(byDefault, nullptr) << name;
        // A boolean NAME-supported is what PAPPL's web page shows as a check box.
        EXPECT_EQ(ippGetValueTag(supported), IPP_TAG_BOOLEAN) << name;
        EXPECT_EQ(ippGetCount(supported), 1) << name;
        EXPECT_TRUE(ippGetBoolean(supported, 0)) << name;
        EXPECT_EQ(ippGetValueTag(byDefault), IPP_TAG_BOOLEAN) << name;
        EXPECT_FALSE(ippGetBoolean(byDefault, 0)) << name;
    }
}

TEST(Driver, LeavesScalingAndOrientationToPapplWithItsDefaults)
{
    Driver driver;
    ASSERT_TRUE(driver.describe());
    // PAPPL lists every value itself; a second list would be sent twice.
    EXPECT_EQ(ippFindAttribute(driver.attrs, "print-scaling-supported", IPP_TAG_ZERO), nullptr);
    EXPECT_EQ(ippFindAttribute(driver.attrs, "orientation-requested-supported", IPP_TAG_ZERO), nullptr);
    EXPECT_EQ(driver.data.scaling_default, PAPPL_SCALING_AUTO);
    EXPECT_EQ(driver.data.orient_default, IPP_ORIENT_PORTRAIT);
    // Compared as a whole mask, not bit by bit: a further colour mode in it fails the test too.
    EXPECT_EQ(driver.data.color_supported, PAPPL_COLOR_MODE_COLOR | PAPPL_COLOR_MODE_MONOCHROME);
    EXPECT_EQ(driver.data.color_default, PAPPL_COLOR_MODE_COLOR);
}

TEST(Driver, CustomRangeNamesLiveInTheContext)
{
    Driver driver;
    ASSERT_TRUE(driver.describe());
    // The custom range takes the last two media entries, minimum first, and the indexes below need
    // both to exist.
    ASSERT_GE(driver.data.num_media, 2);
    const char* min = driver.data.media[driver.data.num_media - 2];
    const char* max = driver.data.media[driver.data.num_media - 1];
    // EXPECT_EQ on two char pointers compares addresses, not text: the media list must point at
    // the context's own strings, so the context has to outlive the driver data.
    EXPECT_EQ(min, driver.context.customMinName.c_str());
    EXPECT_EQ(max, driver.context.customMaxName.c_str());
    EXPECT_STREQ(min, "custom_min_76.2x98.43mm");
    EXPECT_STREQ(max, "custom_max_8.5x14in");
    // A second printer gets the same names, and the first keeps its own.
    pappl_pr_driver_data_t second;
    std::memset(&second, 0, sizeof second);
    ipp_t* secondAttrs = nullptr;
    ASSERT_TRUE(kzapp::kzDriverCallback(
        nullptr, kzapp::kDriverName, "socket://192.0.2.2", "", &second, &secondAttrs, &driver.context));
    // Deleted before the names are read again, so names that belonged to these attributes would
    // not pass.
    ippDelete(secondAttrs);
    EXPECT_EQ(second.media[second.num_media - 1], max);
    EXPECT_STREQ(max, "custom_max_8.5x14in");
}

TEST(Driver, JobOptionsGetThePrintersDefaultsOfWhatTheJobLeftOut)
{
    const struct {
        const char* jobGave;  // "name=value" or ""
        bool printerDefault;  // kv-toner-saver-default
        const char* tonerSaver;
    } cases[] = {
        {"", false, "false"},
        {"", true, "true"},
        {"kv-toner-saver=false", true, "false"},  // the job's own choice stands
        {"kv-toner-saver=true", false, "true"},
        {"kv-turn-page=true", true, "true"},
        {"kv-toner-saver=yes", true, "true"},  // no boolean: as if not given
        {"kv-toner-saver=1", false, "false"},
    };
    for (const auto& c : cases) {
        Driver driver;
        ASSERT_TRUE(driver.describe());
        // The callback has already added this default as false. ippFindAttribute returns the first
        // match, so a second attribute of the same name would go unseen unless the old one is
        // removed first.
        ippDeleteAttribute(driver.attrs, ippFindAttribute(driver.attrs, "kv-toner-saver-default", IPP_TAG_ZERO));
        ippAddBoolean(driver.attrs, IPP_TAG_PRINTER, "kv-toner-saver-default", c.printerDefault ? 1 : 0);
        pappl_pr_options_t options;
        std::memset(&options, 0, sizeof options);
        // Parses to no option for "" and to one for the other cases; addVendorDefaults must bring
        // either to three. With "kv-turn-page=true" and a printer default of true, the job keeps
        // its one option and gains toner saver "true" and skip blank pages "false".
        options.num_vendor = cupsParseOptions(c.jobGave, 0, &options.vendor);
        kzapp::addVendorDefaults(driver.attrs, &options);
        // Still three when the job's value is no boolean: the default takes the place of "yes" and
        // is not added beside it.
        EXPECT_EQ(options.num_vendor, 3) << c.jobGave;
        EXPECT_STREQ(cupsGetOption("kv-toner-saver", options.num_vendor, options.vendor), c.tonerSaver) << c.jobGave;
        EXPECT_STREQ(cupsGetOption("kv-skip-blank-pages", options.num_vendor, options.vendor), "false") << c.jobGave;
        const bool turned = std::strstr(c.jobGave, "kv-turn-page=true") != nullptr;
        EXPECT_STREQ(cupsGetOption("kv-turn-page", options.num_vendor, options.vendor), turned ? "true" : "false")
            << c.jobGave;
        cupsFreeOptions(options.num_vendor, options.vendor);
    }
}

}  // namespace
