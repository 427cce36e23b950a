// kzjobsettings: shows what a job on a queue would ask of the printer.
//
//   PPD=/etc/cups/ppd/QUEUE.ppd kzjobsettings 'job options'
//
// Prints the JobSettings record and then every query's answer, one name=value line
// each, in a fixed order. Numbers are printed as the query gives them (-1: no answer).
// Texts are printed in double quotes with '"', '\' and control bytes escaped as \xHH;
// a text query without an answer prints -1. Passwords print only as set or unset.
// When the record cannot be filled, its line says -1, its fields are left out, the
// queries are still printed, and the exit status is 1.
#include <charconv>
#include <cstdio>

#include "kzsettings.h"

namespace {

struct TextQuery {
    const char* name;
    int32_t (*query)(int, cups_option_t*, const char**);
    bool secret;
};

struct OptionQuery {
    const char* name;
    int32_t (*query)(int, cups_option_t*);
};

struct PpdQuery {
    const char* name;
    int32_t (*query)(ppd_file_t*);
};

constexpr TextQuery kTextQueries[] = {
    {"getDocumentName", getDocumentName, false},
    {"getPrintTypePassword", getPrintTypePassword, true},
    {"getPrintTypeUserName", getPrintTypeUserName, false},
    {"getZMKUserPassword", getZMKUserPassword, true},
    {"getZMKAdminUserPassword", getZMKAdminUserPassword, true},
    {"getZMKUserID", getZMKUserID, false},
    {"getZMKLogin", getZMKLogin, false},
    {"getZMKAdminUserID", getZMKAdminUserID, false},
    {"getZMKAdminLogin", getZMKAdminLogin, false},
};

constexpr OptionQuery kOptionQueries[] = {
    {"getDocumentNameType", getDocumentNameType},
    {"getPrintType", getPrintType},
    {"getZMKManageType", getZMKManageType},
    {"getZMKAdminUserIDList", getZMKAdminUserIDList},
    {"getZMKUserIDList", getZMKUserIDList},
    {"getTotalSidesImaged", getTotalSidesImaged},
    {"getTotalBeginPages", getTotalBeginPages},
    {"getNumberUp", getNumberUp},
    {"getPageSet", getPageSet},
    {"getOutputOrder", getOutputOrder},
};

constexpr PpdQuery kPpdQueries[] = {
    {"getDocumentType", getDocumentType},
    {"getOption2", getOption2},
    {"getThinInkPrint", getThinInkPrint},
    {"getTonerSaver", getTonerSaver},
    {"getTurnPage", getTurnPage},
    {"getSkip", getSkip},
    {"getCollate", getCollate},
    {"getScreen", getScreen},
    {"getOutputResolution", getOutputResolution},
    {"getInputTray", getInputTray},
    {"getInstalledMemory", getInstalledMemory},
    {"getColorMode", getColorMode},
};

void printNumber(const char* name, int32_t value)
{
    std::printf("%s=%d\n", name, static_cast<int>(value));
}

// Shortest text that reads back to the same float, so the record's words show exactly.
void printFloat(const char* name, float value)
{
    char text[32];
    auto end = std::to_chars(text, text + sizeof text, value).ptr;
    std::printf("%s=%.*s\n", name, static_cast<int>(end - text), text);
}

void printQuoted(const char* name, const char* text)
{
    std::printf("%s=\"", name);
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p < 0x20 || *p == 0x7f || *p == '"' || *p == '\\')
            std::printf("\\x%02X", *p);
        else
            std::putchar(*p);
    }
    std::puts("\"");
}

void printRecord(const JobSettings& settings)
{
    printNumber("pageSize", settings.pageSize);
    printNumber("inputTray", settings.inputTray);
    printNumber("collate", settings.collate);
    printNumber("duplex", settings.duplex);
    printNumber("colorMode", settings.colorMode);
    printFloat("paperWidth", settings.paperWidth);
    printFloat("paperLength", settings.paperLength);
    printFloat("imageableLeft", settings.imageableLeft);
    printFloat("imageableBottom", settings.imageableBottom);
    printFloat("imageableRight", settings.imageableRight);
    printFloat("imageableTop", settings.imageableTop);
}

void printTextQuery(const TextQuery& entry, int numOptions, cups_option_t* options)
{
    const char* value = nullptr;
    int32_t result = entry.query(numOptions, options, &value);
    if (entry.secret)
        std::printf("%s=%s\n", entry.name, result == 0 ? "set" : "unset");
    else if (result == 0)
        printQuoted(entry.name, value);
    else
        printNumber(entry.name, result);
}

}  // namespace

int main(int argc, char* argv[])
{
    std::setbuf(stderr, nullptr);
    if (argc > 2) {
        std::fputs("Usage: PPD=file.ppd kzjobsettings [job-options]\n", stderr);
        return 1;
    }
    const char* optionsString = argc == 2 ? argv[1] : nullptr;

    ppd_file_t* ppd = nullptr;
    int numOptions = 0;
    cups_option_t* options = nullptr;
    const KzLog log{kzLogToStream, nullptr};
    if (openJobPpdLogged(&ppd, &numOptions, &options, optionsString, &log) != 0)
        return 1;

    JobSettings settings{};
    int32_t filled = fillJobSettingsLogged(ppd, &settings, &log);
    printNumber("fillJobSettings", filled);
    if (filled == 0)
        printRecord(settings);

    for (const TextQuery& entry : kTextQueries)
        printTextQuery(entry, numOptions, options);
    for (const OptionQuery& entry : kOptionQueries)
        printNumber(entry.name, entry.query(numOptions, options));
    for (const PpdQuery& entry : kPpdQueries)
        printNumber(entry.name, entry.query(ppd));
    printNumber("getDuplex", getDuplex(ppd, 1));
    printNumber("getDuplexNoConflictCheck", getDuplex(ppd, 0));

    closeJobPpd(ppd, numOptions, options);

    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fputs("ERROR: cannot write the settings\n", stderr);
        return 1;
    }
    return filled == 0 ? 0 : 1;
}
