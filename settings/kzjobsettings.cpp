// SPDX-License-Identifier: Apache-2.0
// kzjobsettings: shows what a job on a queue would ask of the printer.
//
//   kzjobsettings -p QUEUE 'job options'
//   PPD=/etc/cups/ppd/QUEUE.ppd kzjobsettings 'job options'
//
// With -p the scheduler gives the queue's PPD (with the defaults its administrator
// set), and the queue's and the user's saved options (lpoptions) come before the
// job's; with PPD only that file's defaults and the job's options count.
// Prints the JobSettings record and then every query's answer, one name=value line
// each, in a fixed order. Numbers are printed as the query gives them (-1: no answer);
// a code that stands for a choice has its name before it: "duplex=DuplexTumble (2)".
// Texts are printed in double quotes with '"', '\', control bytes and bytes outside
// UTF-8 escaped as \xHH; a text query without an answer prints -1. Passwords print
// only as set or unset.
// When the record cannot be filled, its line says -1, its fields are left out, the
// queries are still printed, and the exit status is 1.
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "job_ppd.h"
#include "kzsettings.h"
#include "log_escape.h"

namespace {

struct TextQuery {
    const char* name;
    int32_t (*query)(int, cups_option_t*, const char**);
    bool secret;
};

// The names of the codes that stand for one choice each; other codes print bare.
struct CodeName {
    int32_t code;
    const char* name;
};

struct CodeNames {
    const CodeName* entries;
    std::size_t count;
};

constexpr CodeName kTrayNames[] = {{0, "AutoSelect"}, {1, "BypassTray"}, {2, "1stTray"}, {3, "2ndTray"}};
constexpr CodeName kBooleanNames[] = {{0, "False"}, {1, "True"}};
constexpr CodeName kDuplexNames[] = {{0, "None"}, {1, "DuplexNoTumble"}, {2, "DuplexTumble"}};
constexpr CodeName kColorModeNames[] = {{1, "Monochrome"}, {17, "Default"}, {22, "Color"}};
constexpr CodeName kScreenNames[] = {{1, "Fineness"}, {2, "Standard"}, {3, "Gradation"}};
constexpr CodeName kPageSetNames[] = {{1, "odd"}, {2, "even"}};
constexpr CodeName kOutputOrderNames[] = {{0, "Normal"}, {1, "Reverse"}};

template <std::size_t N> constexpr CodeNames names(const CodeName (&entries)[N])
{
    return {entries, N};
}
constexpr CodeNames kBare{nullptr, 0};

struct OptionQuery {
    const char* name;
    int32_t (*query)(int, cups_option_t*);
    CodeNames names;
};

struct PpdQuery {
    const char* name;
    int32_t (*query)(ppd_file_t*);
    CodeNames names;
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
    {"getDocumentNameType", getDocumentNameType, kBare},
    {"getPrintType", getPrintType, kBare},
    {"getZMKManageType", getZMKManageType, kBare},
    {"getZMKAdminUserIDList", getZMKAdminUserIDList, kBare},
    {"getZMKUserIDList", getZMKUserIDList, kBare},
    {"getTotalSidesImaged", getTotalSidesImaged, kBare},
    {"getTotalBeginPages", getTotalBeginPages, kBare},
    {"getNumberUp", getNumberUp, kBare},
    {"getPageSet", getPageSet, names(kPageSetNames)},
    {"getOutputOrder", getOutputOrder, names(kOutputOrderNames)},
};

constexpr PpdQuery kPpdQueries[] = {
    {"getDocumentType", getDocumentType, kBare},
    {"getOption2", getOption2, kBare},
    {"getThinInkPrint", getThinInkPrint, kBare},
    {"getTonerSaver", getTonerSaver, kBare},
    {"getTurnPage", getTurnPage, kBare},
    {"getSkip", getSkip, kBare},
    {"getCollate", getCollate, names(kBooleanNames)},
    {"getScreen", getScreen, names(kScreenNames)},
    {"getOutputResolution", getOutputResolution, kBare},
    {"getInputTray", getInputTray, names(kTrayNames)},
    {"getInstalledMemory", getInstalledMemory, kBare},
    {"getColorMode", getColorMode, names(kColorModeNames)},
};

void printNumber(const char* name, int32_t value)
{
    std::printf("%s=%d\n", name, static_cast<int>(value));
}

void printCode(const char* name, int32_t value, CodeNames names)
{
    for (std::size_t i = 0; i < names.count; ++i) {
        if (names.entries[i].code == value) {
            std::printf("%s=%s (%d)\n", name, names.entries[i].name, static_cast<int>(value));
            return;
        }
    }
    printNumber(name, value);
}

// Shortest text that reads back to the same float, so the record's words show exactly.
void printFloat(const char* name, float value)
{
    char text[32];
    auto end = std::to_chars(text, text + sizeof text, value).ptr;
    std::printf("%s=%.*s\n", name, static_cast<int>(end - text), text);
}

// Whole, for the quotes of a line on standard output.
std::string escaped(const char* text)
{
    return kzsettings::logEscape(text, std::string::npos, "\"");
}

void printQuoted(const char* name, const char* text)
{
    std::printf("%s=\"%s\"\n", name, escaped(text).c_str());
}

// The page size code with the name of the choice that decided it.
void printPageSize(ppd_file_t* ppd, int32_t code)
{
    const ppd_choice_t* choice = ppdFindMarkedChoice(ppd, "PageSize");
    if (!choice)
        choice = ppdFindMarkedChoice(ppd, "PageRegion");
    if (choice)
        std::printf("pageSize=%s (%d)\n", escaped(choice->choice).c_str(), static_cast<int>(code));
    else
        printNumber("pageSize", code);
}

void printRecord(ppd_file_t* ppd, const JobSettings& settings)
{
    printPageSize(ppd, settings.pageSize);
    printCode("inputTray", settings.inputTray, names(kTrayNames));
    printCode("collate", settings.collate, names(kBooleanNames));
    printCode("duplex", settings.duplex, names(kDuplexNames));
    printCode("colorMode", settings.colorMode, names(kColorModeNames));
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

constexpr char kUsage[] = "Usage: kzjobsettings [-p QUEUE] [job-options]\n"
                          "       PPD=file.ppd kzjobsettings [job-options]\n";

constexpr char kHelp[] = "Shows what a job with these options would ask of a KZ printer: the job's\n"
                         "settings record and every query's answer, one name=value line each.\n"
                         "  -p QUEUE   the queue's PPD from the scheduler, and its and the user's saved\n"
                         "             options (lpoptions) before the job-options\n"
                         "  --help     this text\n"
                         "Without -p, the PPD variable names the PPD file and only the job-options count.\n";

// A queue's PPD as the scheduler gives it: a private temporary copy, removed at the end.
class QueuePpd {
public:
    QueuePpd() = default;
    QueuePpd(const QueuePpd&) = delete;
    QueuePpd& operator=(const QueuePpd&) = delete;
    ~QueuePpd()
    {
        if (path_[0])
            unlink(path_);
    }
    bool fetch(const char* queue)
    {
        time_t modified = 0;
        path_[0] = '\0';
        return cupsGetPPD3(CUPS_HTTP_DEFAULT, queue, &modified, path_, sizeof path_) == HTTP_STATUS_OK;
    }
    const char* path() const { return path_; }

private:
    char path_[1024] = "";
};

struct DestFree {
    void operator()(cups_dest_t* dest) const { cupsFreeDests(1, dest); }
};
using DestPtr = std::unique_ptr<cups_dest_t, DestFree>;

// The job's options, freed at the end.
struct Options {
    int count = 0;
    cups_option_t* list = nullptr;
    Options() = default;
    Options(const Options&) = delete;
    Options& operator=(const Options&) = delete;
    ~Options() { cupsFreeOptions(count, list); }
};

// The queue's PPD into PPD, and the queue's and the user's saved options into
// options; false, with one error line to log, when the scheduler knows no such queue.
bool openQueue(const char* queue, QueuePpd& ppd, Options& options, const KzLog* log)
{
    const std::string name = queue;
    const std::string::size_type slash = name.find('/');
    const std::string printer = name.substr(0, slash);
    const char* instance = slash == std::string::npos ? nullptr : queue + slash + 1;
    DestPtr dest(cupsGetNamedDest(CUPS_HTTP_DEFAULT, printer.c_str(), instance));
    if (!dest) {
        kzLogf(
            log, KZ_LOG_ERROR, "no queue \"%s\": %s", escaped(queue).c_str(), escaped(cupsLastErrorString()).c_str());
        return false;
    }
    if (!ppd.fetch(printer.c_str())) {
        kzLogf(log, KZ_LOG_ERROR, "cannot get the PPD of queue \"%s\": %s", escaped(queue).c_str(),
            escaped(cupsLastErrorString()).c_str());
        return false;
    }
    for (int i = 0; i < dest->num_options; ++i)
        options.count = cupsAddOption(dest->options[i].name, dest->options[i].value, options.count, &options.list);
    // openJobPpd reads the PPD variable, as the filters do.
    return setenv("PPD", ppd.path(), 1) == 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    std::setbuf(stderr, nullptr);
    int next = 1;
    const char* queue = nullptr;
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        std::fputs(kHelp, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (argc >= 3 && std::strcmp(argv[1], "-p") == 0) {
        queue = argv[2];
        next = 3;
    }
    if (argc - next > 1 || (argc > next && argv[next][0] == '-') || (queue && !*queue)) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    const char* optionsString = argc > next ? argv[next] : nullptr;

    const KzLog log{kzLogToStream, nullptr};
    QueuePpd queuePpd;
    Options options;
    if (queue && !openQueue(queue, queuePpd, options, &log))
        return 1;
    // The job's options after the saved ones: the later of two with one name wins.
    options.count = cupsParseOptions(optionsString, options.count, &options.list);

    kzsettings::JobPpd job;
    if (job.open(nullptr, &log) != 0)
        return 1;
    ppd_file_t* ppd = job.ppd();
    cupsMarkOptions(ppd, options.count, options.list);
    const int numOptions = options.count;
    cups_option_t* const list = options.list;

    JobSettings settings{};
    int32_t filled = fillJobSettingsLogged(ppd, &settings, &log);
    printNumber("fillJobSettings", filled);
    if (filled == 0)
        printRecord(ppd, settings);

    for (const TextQuery& entry : kTextQueries)
        printTextQuery(entry, numOptions, list);
    for (const OptionQuery& entry : kOptionQueries)
        printCode(entry.name, entry.query(numOptions, list), entry.names);
    for (const PpdQuery& entry : kPpdQueries)
        printCode(entry.name, entry.query(ppd), entry.names);
    printCode("getDuplex", getDuplex(ppd, 1), names(kDuplexNames));
    printCode("getDuplexNoConflictCheck", getDuplex(ppd, 0), names(kDuplexNames));

    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        kzLogf(&log, KZ_LOG_ERROR, "cannot write the settings");
        return 1;
    }
    return filled == 0 ? 0 : 1;
}
