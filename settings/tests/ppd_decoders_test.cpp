// SPDX-License-Identifier: Apache-2.0
// The queries over the marked PPD: choice decoders, memory, colour mode and duplex.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "kzsettings.h"
#include "ppd_fixture.h"

namespace {

using kzsettings_test::OpenJob;
using PpdQuery = int32_t (*)(ppd_file_t*);

// Each table row opens a job on a PPD fixture, runs one query over the marked PPD and compares the
// integer it returns with the expected one. Queries are held as function pointers of one
// signature; getDuplex takes a second argument, so two wrappers fix it at 1 or 0 to fit. The first
// test gives every row a job of its own, so that no mark or extra PPD line carries over to the
// next row. The second runs its queries over a single job, on a PPD that is opened without job
// options.
int32_t duplexChecked(ppd_file_t* ppd)
{
    // With 1, a duplex choice that conflicts with another marked choice counts as 0: DuplexTumble
    // with BypassTray is expected to give 0 here, while DuplexTumble with 1stTray still gives 2.
    return getDuplex(ppd, 1);
}
int32_t duplexUnchecked(ppd_file_t* ppd)
{
    // With 0 the conflict is ignored, so DuplexTumble with BypassTray keeps its own value, 2.
    // Running the same options through both wrappers shows that the 0 comes from the constraint
    // and not from a choice that was never marked.
    return getDuplex(ppd, 0);
}

// Rows are filled by position, so a change in the order of the fields has to be made in the whole
// table as well. The pointers refer to string literals, which outlive the table and need no
// release.
struct DecoderCase {
    // Used only in the failure message. Many rows share a name, which is why the message prints
    // the options and extra lines too.
    const char* name;
    PpdQuery query;
    // Several options are separated by a space, as in "Duplex=DuplexTumble InputSlot=BypassTray".
    const char* options;     // the job's options; nullptr marks nothing beyond the PPD
    // Must not be null, because it is converted to a std::string. Each added line brings its own
    // line end; "" opens the fixture itself, and any other text opens a temporary copy with the
    // text appended.
    const char* extraLines;  // added to the fixture's end
    // There is no common value for "nothing marked": with null options and no extra lines,
    // getDocumentType expects -1, getTurnPage 0, getCollate 1 and getColorMode 17. A new row needs
    // the value of its own query.
    int32_t expected;
};

// kzsettings.ppd has no defaults, so an option is marked only when the job asks for it.
const DecoderCase kDecoderCases[] = {
    {"getDocumentType", getDocumentType, nullptr, "", -1},
    {"getDocumentType", getDocumentType, "KVDocumentType=Off", "", 0},
    {"getDocumentType", getDocumentType, "KVDocumentType=On", "", 1},
    {"getDocumentType", getDocumentType, "KVDocumentType=OffLine", "", 1},
    {"getOption2", getOption2, nullptr, "", -1},
    {"getOption2", getOption2, "Option2=True", "", 1},
    {"getOption2", getOption2, "Option2=False", "", 0},
    {"getOption2", getOption2, "Option2=TrueType", "", 0},
    {"getThinInkPrint", getThinInkPrint, nullptr, "", -1},
    {"getThinInkPrint", getThinInkPrint, "KVThinInkPrint=True", "", 1},
    {"getThinInkPrint", getThinInkPrint, "KVThinInkPrint=False", "", 0},
    {"getTonerSaver", getTonerSaver, nullptr, "", -1},
    {"getTonerSaver", getTonerSaver, "KVTonerSaver=True", "", 1},
    {"getTonerSaver", getTonerSaver, "KVTonerSaver=False", "", 0},
    {"getTurnPage", getTurnPage, nullptr, "", 0},
    {"getTurnPage", getTurnPage, "KVTurnPage=True", "", 1},
    {"getTurnPage", getTurnPage, "KVTurnPage=False", "", 0},
    {"getSkip", getSkip, nullptr, "", 0},
    {"getSkip", getSkip, "KVSkip=True", "", 1},
    {"getSkip", getSkip, "KVSkip=False", "", 0},
    {"getCollate", getCollate, nullptr, "", 1},
    {"getCollate", getCollate, "Collate=True", "", 1},
    {"getCollate", getCollate, "Collate=False", "", 0},
    {"getScreen", getScreen, nullptr, "", 0},
    {"getScreen", getScreen, "KVScreen2=Fineness", "", 1},
    {"getScreen", getScreen, "KVScreen2=Standard", "", 2},
    {"getScreen", getScreen, "KVScreen2=Gradation", "", 3},
    {"getScreen", getScreen, "KVScreen2=Detail", "", 0},
    {"getOutputResolution", getOutputResolution, nullptr, "", -1},
    {"getOutputResolution", getOutputResolution, "KVOutputMode=600x600", "", 600},
    {"getOutputResolution", getOutputResolution, "KVOutputMode=300x300", "", 300},
    {"getOutputResolution", getOutputResolution, "KVOutputMode=1200x1200", "", 600},
    {"getInputTray", getInputTray, nullptr, "", 0},
    {"getInputTray", getInputTray, "InputSlot=AutoSelect", "", 0},
    {"getInputTray", getInputTray, "InputSlot=BypassTray", "", 1},
    {"getInputTray", getInputTray, "InputSlot=1stTray", "", 2},
    {"getInputTray", getInputTray, "InputSlot=1stTray-S", "", 2},
    {"getInputTray", getInputTray, "InputSlot=1stTray-H", "", 2},
    {"getInputTray", getInputTray, "InputSlot=2ndTray", "", 3},
    {"getInputTray", getInputTray, "InputSlot=2ndTray-H", "", 3},
    {"getInputTray", getInputTray, "InputSlot=2ndTray-S", "", 0},
    {"getInputTray", getInputTray, "InputSlot=Manual", "", 0},

    {"getInstalledMemory", getInstalledMemory, nullptr, "", -1},
    {"getInstalledMemory", getInstalledMemory, "InstalledMemory=False", "", 0},
    {"getInstalledMemory", getInstalledMemory, "InstalledMemory=True", "", 1},
    {"getInstalledMemory", getInstalledMemory, "InstalledMemory=64Meg", "", 64},
    {"getInstalledMemory", getInstalledMemory, "InstalledMemory=128Meg", "", 128},
    {"getInstalledMemory", getInstalledMemory, "InstalledMemory=192Meg", "", 192},
    {"getInstalledMemory", getInstalledMemory, "InstalledMemory=320Meg", "", 320},
    {"getInstalledMemory", getInstalledMemory, "InstalledMemory=384Meg", "", 384},
    {"getInstalledMemory", getInstalledMemory, "InstalledMemory=576Meg", "", 576},
    {"getInstalledMemory", getInstalledMemory, "InstalledMemory=1024Meg", "", 0},
    // The built-in memory attribute decides alone, even when its text is not in the table.
    {"getInstalledMemory", getInstalledMemory, "InstalledMemory=64Meg", "*KVBuiltInMemory: 128Meg\n", 128},
    {"getInstalledMemory", getInstalledMemory, "InstalledMemory=384Meg", "*KVBuiltInMemory: 256Meg\n", 0},
    {"getInstalledMemory", getInstalledMemory, nullptr, "*KVBuiltInMemory: 256Meg\n", 0},
    {"getInstalledMemory", getInstalledMemory, nullptr, "*KVBuiltInMemory: \"576Meg\"\n", 576},

    {"getColorMode", getColorMode, nullptr, "", 17},
    {"getColorMode", getColorMode, "KVColorMode=Color", "", 22},
    {"getColorMode", getColorMode, "KVColorMode=ColorFast", "", 17},
    {"getColorMode", getColorMode, "KVColorMode=Mono", "", 17},
    {"getColorMode", getColorMode, nullptr, "*KVMonochromeMode: Black\n", 1},
    {"getColorMode", getColorMode, "KVColorMode=Mono", "*KVMonochromeMode: Black\n", 1},
    {"getColorMode", getColorMode, "KVColorMode=Color", "*KVMonochromeMode: Black\n", 22},
    {"getColorMode", getColorMode, nullptr, "*KVMonochromeMode: Gray\n", 17},
    {"getColorMode", getColorMode, nullptr, "*KVMonochromeMode Engine/Engine: \"Black\"\n", 1},

    // Two-sided short-edge and the bypass tray are constrained against each other.
    {"getDuplex checked", duplexChecked, nullptr, "", 0},
    {"getDuplex unchecked", duplexUnchecked, nullptr, "", 0},
    {"getDuplex checked", duplexChecked, "Duplex=None", "", 0},
    {"getDuplex checked", duplexChecked, "Duplex=DuplexNoTumble", "", 1},
    {"getDuplex checked", duplexChecked, "Duplex=DuplexTumble", "", 2},
    {"getDuplex checked", duplexChecked, "Duplex=DuplexTumble InputSlot=1stTray", "", 2},
    {"getDuplex checked", duplexChecked, "Duplex=DuplexNoTumble InputSlot=BypassTray", "", 1},
    {"getDuplex checked", duplexChecked, "Duplex=DuplexTumble InputSlot=BypassTray", "", 0},
    {"getDuplex unchecked", duplexUnchecked, "Duplex=DuplexTumble InputSlot=BypassTray", "", 2},
    // A conflict between the PPD's own defaults, with no job option marked.
    {"getDuplex checked", duplexChecked, nullptr, "*DefaultDuplex: DuplexTumble\n*DefaultInputSlot: BypassTray\n", 0},
    {"getDuplex unchecked", duplexUnchecked, nullptr, "*DefaultDuplex: DuplexTumble\n*DefaultInputSlot: BypassTray\n",
        2},
};

// Covers three kinds of row: a choice the query knows, a choice it does not know, and no choice at
// all. For getOutputResolution these are 300x300 giving 300, 1200x1200 giving 600, and null
// options giving -1.
TEST(PpdDecoders, TablesOnTheMarkedPpd)
{
    for (const DecoderCase& c : kDecoderCases) {
        // Built inside the loop so that its destructor closes the PPD and frees the options before
        // the next row points the PPD environment variable at another file.
        OpenJob job("kzsettings.ppd", c.options, c.extraLines);
        // EXPECT rather than ASSERT lets the remaining rows run after a mismatch. Null options are
        // printed as empty text between the quotes.
        EXPECT_EQ(c.query(job.ppd), c.expected)
            << c.name << " with '" << (c.options ? c.options : "") << "' and '" << c.extraLines << "'";
    }
}

// libcups finds choices without regard to case, so each spelling lives alone in its PPD.
TEST(PpdDecoders, TextsMatchOnlyInTheirOwnCase)
{
    // Each expected value is the one for a text the query does not recognise. The table above
    // gives 0 for "Off" and 1 for "OffLine", so "off" must give 1 here; "True" gives 1 for
    // getOption2, so "true" must give 0.
    const struct {
        const char* name;
        PpdQuery query;
        // For some queries the value also differs from the unmarked one, which shows that a choice
        // was found and its text rejected: getOption2 expects 0 and not -1, getCollate 0 and not
        // 1, getOutputResolution 600 and not -1.
        int32_t expected;
    } cases[] = {
        {"getDocumentType off", getDocumentType, 1},
        {"getOption2 true", getOption2, 0},
        {"getThinInkPrint TRUE", getThinInkPrint, 0},
        {"getTonerSaver true", getTonerSaver, 0},
        {"getTurnPage true", getTurnPage, 0},
        {"getSkip true", getSkip, 0},
        {"getCollate true", getCollate, 0},
        {"getScreen fineness", getScreen, 0},
        {"getOutputResolution 300X300", getOutputResolution, 600},
        {"getInputTray bypasstray", getInputTray, 0},
        {"getInstalledMemory attribute 128meg", getInstalledMemory, 0},
        {"getColorMode color, attribute black", getColorMode, 17},
        {"getDuplex duplextumble", duplexChecked, 0},
    };
    // With null options the job marks nothing itself, so the spellings under test have to come
    // from the PPD.
    OpenJob job("kzsettings-case.ppd", nullptr);
    for (const auto& c : cases)
        EXPECT_EQ(c.query(job.ppd), c.expected) << c.name;
}

}  // namespace
