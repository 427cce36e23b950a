// SPDX-License-Identifier: Apache-2.0
// PPD decoders: the marked choice of one option (or a PPD attribute) mapped to a code.
// Each keeps its own answer for an option without a marked choice: they differ on
// purpose, so do not make them alike.
#include "decode_table.h"
#include "kzsettings.h"

using kzsettings::decodeText;
using kzsettings::TextCode;

namespace {

constexpr TextCode kOffIsZero[] = {{"Off", 0}};
constexpr TextCode kTrueIsOne[] = {{"True", 1}};
constexpr TextCode kScreens[] = {{"Fineness", 1}, {"Standard", 2}, {"Gradation", 3}};
constexpr TextCode kResolutions[] = {{"600x600", 600}, {"300x300", 300}};
constexpr TextCode kInputTrays[] = {
    {"AutoSelect", 0},
    {"BypassTray", 1},
    {"1stTray", 2},
    {"1stTray-S", 2},
    {"1stTray-H", 2},
    {"2ndTray", 3},
    {"2ndTray-H", 3},
};
constexpr TextCode kMemorySizes[] = {
    {"False", 0},
    {"True", 1},
    {"64Meg", 64},
    {"128Meg", 128},
    {"192Meg", 192},
    {"320Meg", 320},
    {"384Meg", 384},
    {"576Meg", 576},
};
constexpr TextCode kDuplexModes[] = {{"DuplexNoTumble", 1}, {"DuplexTumble", 2}};

constexpr int32_t kColorModeDefault = 17;
constexpr int32_t kColorModeMonochrome = 1;
constexpr int32_t kColorModeColor = 22;

template <std::size_t N>
int32_t decodeChoice(
    ppd_file_t* ppd, const char* keyword, int32_t notMarked, const TextCode (&table)[N], int32_t otherwise)
{
    const ppd_choice_t* choice = ppdFindMarkedChoice(ppd, keyword);
    return choice ? decodeText(choice->choice, table, otherwise) : notMarked;
}

// The first attribute of that keyword, whatever its specifier; null when there is none.
const char* attributeText(ppd_file_t* ppd, const char* keyword)
{
    const ppd_attr_t* attr = ppdFindAttr(ppd, keyword, nullptr);
    if (!attr)
        return nullptr;
    return attr->value ? attr->value : "";
}

}  // namespace

extern "C" {

int32_t getDocumentType(ppd_file_t* ppd)
{
    return decodeChoice(ppd, "KVDocumentType", -1, kOffIsZero, 1);
}

int32_t getOption2(ppd_file_t* ppd)
{
    return decodeChoice(ppd, "Option2", -1, kTrueIsOne, 0);
}

int32_t getThinInkPrint(ppd_file_t* ppd)
{
    return decodeChoice(ppd, "KVThinInkPrint", -1, kTrueIsOne, 0);
}

int32_t getTonerSaver(ppd_file_t* ppd)
{
    return decodeChoice(ppd, "KVTonerSaver", -1, kTrueIsOne, 0);
}

int32_t getTurnPage(ppd_file_t* ppd)
{
    return decodeChoice(ppd, "KVTurnPage", 0, kTrueIsOne, 0);
}

int32_t getSkip(ppd_file_t* ppd)
{
    return decodeChoice(ppd, "KVSkip", 0, kTrueIsOne, 0);
}

int32_t getCollate(ppd_file_t* ppd)
{
    return decodeChoice(ppd, "Collate", 1, kTrueIsOne, 0);
}

int32_t getScreen(ppd_file_t* ppd)
{
    return decodeChoice(ppd, "KVScreen2", 0, kScreens, 0);
}

int32_t getOutputResolution(ppd_file_t* ppd)
{
    return decodeChoice(ppd, "KVOutputMode", -1, kResolutions, 600);
}

int32_t getInputTray(ppd_file_t* ppd)
{
    return decodeChoice(ppd, "InputSlot", 0, kInputTrays, 0);
}

// The built-in memory attribute, when present, decides alone; the installed option is
// then not looked at.
int32_t getInstalledMemory(ppd_file_t* ppd)
{
    const char* text = attributeText(ppd, "KVBuiltInMemory");
    if (!text) {
        const ppd_choice_t* choice = ppdFindMarkedChoice(ppd, "InstalledMemory");
        if (!choice)
            return -1;
        text = choice->choice;
    }
    return decodeText(text, kMemorySizes, 0);
}

// A marked colour choice wins over a monochrome printer's attribute.
int32_t getColorMode(ppd_file_t* ppd)
{
    int32_t mode = kColorModeDefault;
    const char* monochrome = attributeText(ppd, "KVMonochromeMode");
    if (monochrome && std::strcmp(monochrome, "Black") == 0)
        mode = kColorModeMonochrome;
    const ppd_choice_t* color = ppdFindMarkedChoice(ppd, "KVColorMode");
    if (color && std::strcmp(color->choice, "Color") == 0)
        mode = kColorModeColor;
    return mode;
}

// A two-sided choice caught in a constraint conflict prints one-sided (0).
int32_t getDuplex(ppd_file_t* ppd, int checkConflict)
{
    const ppd_choice_t* choice = ppdFindMarkedChoice(ppd, "Duplex");
    if (!choice)
        return 0;
    int32_t code = decodeText(choice->choice, kDuplexModes, 0);
    if (!checkConflict)
        return code;
    const ppd_option_t* option = ppdFindOption(ppd, "Duplex");
    if (!option)
        return -1;
    return option->conflicted ? 0 : code;
}

}  // extern "C"
