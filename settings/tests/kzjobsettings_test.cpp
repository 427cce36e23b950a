// SPDX-License-Identifier: Apache-2.0
// kzjobsettings as an administrator runs it: a real process on a PPD fixture.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "process_runner.h"

namespace {

// Starts the built program as a child process and checks its exit status, standard output and
// standard error. Each test picks the PPD variable and the arguments and passes them to the run
// helper, which fills in a launch description and returns the captured result. Whether the process
// exited at all is asserted first, because the exit status means nothing otherwise. The tests
// share only the constants for the fixture path and the usage text.
const std::string kPpd = std::string(KZ_SETTINGS_FIXTURES) + "/kzsettings.ppd";
// A wrong command line must print exactly this on standard error, while the help only has to begin
// with it, so a change in the program's wording has to be repeated here.
const std::string kUsage = "Usage: kzjobsettings [-p QUEUE] [job-options]\n"
                           "       PPD=file.ppd kzjobsettings [job-options]\n";

// The program's own name goes in front of the arguments, so the callers list only what a user
// would type after it. An environment entry without a value stands for a variable that is not set.
// The output path is empty unless a test wants standard output sent somewhere other than the
// capture.
kztest::ProcessResult run(
    std::map<std::string, std::optional<std::string>> env, std::vector<std::string> args, std::string stdoutPath = "")
{
    kztest::ProcessSpec launch;
    launch.program = KZJOBSETTINGS_PATH;
    launch.argv = {"kzjobsettings"};
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    launch.env = std::move(env);
    launch.stdoutPath = std::move(stdoutPath);
    return kztest::runProcess(launch);
}

TEST(Kzjobsettings, PrintsTheRecordAndEveryAnswerWithoutPasswords)
{
    // All the options form one argument, as the program takes a single options string. The single
    // quotes keep the space and the double quotes inside the document name. The three passwords
    // differ but share the prefix Hush, so one search finds a leak of any of them.
    const std::string options = "PageSize=A4 InputSlot=BypassTray Duplex=DuplexTumble KVColorMode=Color "
                                "KVOutputMode=300x300 number-up=2 page-set=odd OutputOrder=Reverse "
                                "com.korvu.qvd.print.printsettings.DocumentName='Q3 \"draft\"' "
                                "com.korvu.qvd.print.printsettings.PrintTypeUserName=anna "
                                "com.korvu.qvd.print.printsettings.PrintType=2 "
                                "com.korvu.qvd.print.printsettings.PrintTypePassword=Hush-4711 "
                                "com.korvu.qvd.print.printsettings.ZMKUserPasswordTextEditTicket=Hush-4712 "
                                "com.korvu.qvd.print.printsettings.ZMKAdminUserPasswordTextEditTicket=Hush-4713";
    kztest::ProcessResult r = run({{"PPD", kPpd}}, {options});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.err, "");
    // The whole output is compared, so order and spelling count as well. Two-sided printing is
    // asked for together with the bypass tray: the record and getDuplex answer None (0), while the
    // query without the conflict check still answers DuplexTumble (2). The double quotes in the
    // document name come out as \x22, so they cannot be taken for the closing quote.
    EXPECT_EQ(r.out,
        "fillJobSettings=0\n"
        "pageSize=A4 (2)\n"
        "inputTray=BypassTray (1)\n"
        "collate=True (1)\n"
        "duplex=None (0)\n"
        "colorMode=Color (22)\n"
        "paperWidth=595.28\n"
        "paperLength=841.89\n"
        "imageableLeft=12.24\n"
        "imageableBottom=12.06\n"
        "imageableRight=583.04\n"
        "imageableTop=829.83\n"
        "getDocumentName=\"Q3 \\x22draft\\x22\"\n"
        "getPrintTypePassword=set\n"
        "getPrintTypeUserName=\"anna\"\n"
        "getZMKUserPassword=set\n"
        "getZMKAdminUserPassword=set\n"
        "getZMKUserID=-1\n"
        "getZMKLogin=-1\n"
        "getZMKAdminUserID=-1\n"
        "getZMKAdminLogin=-1\n"
        "getDocumentNameType=-1\n"
        "getPrintType=2\n"
        "getZMKManageType=-1\n"
        "getZMKAdminUserIDList=-1\n"
        "getZMKUserIDList=-1\n"
        "getTotalSidesImaged=-1\n"
        "getTotalBeginPages=-1\n"
        "getNumberUp=2\n"
        "getPageSet=odd (1)\n"
        "getOutputOrder=Reverse (1)\n"
        "getDocumentType=-1\n"
        "getOption2=-1\n"
        "getThinInkPrint=-1\n"
        "getTonerSaver=-1\n"
        "getTurnPage=0\n"
        "getSkip=0\n"
        "getCollate=True (1)\n"
        "getScreen=0\n"
        "getOutputResolution=300\n"
        "getInputTray=BypassTray (1)\n"
        "getInstalledMemory=-1\n"
        "getColorMode=Color (22)\n"
        "getDuplex=None (0)\n"
        "getDuplexNoConflictCheck=DuplexTumble (2)\n");
    // Checked apart from the full comparison, so the ban on passwords still holds if the expected
    // text is ever changed.
    EXPECT_EQ(r.out.find("Hush"), std::string::npos);
    EXPECT_EQ(r.err.find("Hush"), std::string::npos);
}

TEST(Kzjobsettings, PasswordsUnsetAndControlBytesEscaped)
{
    // The C++ literal puts two backslashes into the argument, and option parsing reduces them to
    // one. The value is therefore a, a line feed, b, a backslash and c, and it is printed with
    // \x0A and \x5C.
    kztest::ProcessResult r
        = run({{"PPD", kPpd}}, {"PageSize=A4 com.korvu.qvd.print.printsettings.ZMKLoginTextEditTicket='a\nb\\\\c'"});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exitStatus, 0);
    // The leading line break ties the match to the start of a line, and the trailing one makes
    // sure that nothing follows the word unset.
    EXPECT_NE(r.out.find("\ngetPrintTypePassword=unset\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\ngetZMKAdminUserPassword=unset\n"), std::string::npos);
    EXPECT_NE(r.out.find("\ngetZMKLogin=\"a\\x0Ab\\x5Cc\"\n"), std::string::npos) << r.out;
}

// Help is asked for, so it goes to standard output, succeeds and needs no PPD.
TEST(Kzjobsettings, HelpWithoutAPpd)
{
    for (const char* flag : {"--help", "-h"}) {
        SCOPED_TRACE(flag);
        kztest::ProcessResult r = run({{"PPD", std::nullopt}}, {flag});
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(r.exitStatus, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.substr(0, kUsage.size()), kUsage);
        EXPECT_NE(r.out.find("-p QUEUE"), std::string::npos) << r.out;
    }
}

TEST(Kzjobsettings, Failures)
{
    // Standard error is compared in full, standard output only by its beginning. Without a page
    // size the program still prints: the failed record is followed directly by the first query's
    // answer, with no record fields between them, and the exit status is 1. The last row uses
    // /dev/full, a Linux device that can be opened but refuses every write, so the program has to
    // notice that its output was lost.
    const struct {
        const char* what;
        std::map<std::string, std::optional<std::string>> env;
        std::vector<std::string> args;
        std::string stdoutPath;
        std::string err;
        std::string outStart;
    } cases[] = {
        {"PPD unset", {{"PPD", std::nullopt}}, {"PageSize=A4"}, "", "ERROR: cannot open PPD\n", ""},
        {"PPD missing", {{"PPD", "/nonexistent/queue.ppd"}}, {}, "", "ERROR: cannot open PPD\n", ""},
        {"no page size", {{"PPD", kPpd}}, {}, "", "ERROR: No PageSize & PageRegion specified.\n",
            "fillJobSettings=-1\ngetDocumentName=-1\n"},
        {"two arguments", {{"PPD", kPpd}}, {"PageSize=A4", "Duplex=None"}, "", kUsage, ""},
        {"queue without a name", {{"PPD", kPpd}}, {"-p"}, "", kUsage, ""},
        {"empty queue name", {{"PPD", kPpd}}, {"-p", ""}, "", kUsage, ""},
        {"queue and two arguments", {{"PPD", kPpd}}, {"-p", "kz", "PageSize=A4", "Duplex=None"}, "", kUsage, ""},
        {"unknown flag", {{"PPD", kPpd}}, {"--queue=kz"}, "", kUsage, ""},
        {"help and more", {{"PPD", kPpd}}, {"--help", "PageSize=A4"}, "", kUsage, ""},
        {"output full", {{"PPD", kPpd}}, {"PageSize=A4"}, "/dev/full", "ERROR: cannot write the settings\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kztest::ProcessResult r = run(c.env, c.args, c.stdoutPath);
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_EQ(r.err, c.err);
        // An empty beginning would match any output, so those rows need their own check that
        // nothing was printed.
        if (c.outStart.empty()) {
            EXPECT_EQ(r.out, "");
        } else {
            EXPECT_EQ(r.out.substr(0, c.outStart.size()), c.outStart);
        }
    }
}

}  // namespace
