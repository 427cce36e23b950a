// SPDX-License-Identifier: Apache-2.0
// Runs the built kzprefilter as the scheduler would, with a stand-in main
// filter that records its argument vector and a copy of the spool file.

#include "memcheck_skip.h"
#include "prefilter_job.h"
#include "process_runner.h"
#include "test_files.h"

#include <csignal>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using kztest::ProcessResult;
using kztest::ProcessSpec;

using kzprefiltertest::kOptions;
using kzprefiltertest::kPrefilter;
using kzprefiltertest::kRecorder;
using kzprefiltertest::ppdNaming;

// Two features stand inside the page setup and InputSlot stands after its end. The options that
// the tests expect to be rebuilt hold just the first two, so the third one shows where the scan
// stops collecting.
std::string officeDocument(const std::string& eol, const std::string& creator = "OpenOffice.org 1.1")
{
    const std::string lines[]
        = {"%!PS-Adobe-3.0", "%%Creator: " + creator, "%%Pages: 1", "%%EndComments", "%%Page: 1 1", "%%BeginPageSetup",
            "%%BeginFeature: *PageSize A4", "%%EndFeature", "%%BeginFeature: *Duplex DuplexNoTumble", "%%EndFeature",
            "%%EndPageSetup", "%%BeginFeature: *InputSlot Tray2", "72 720 moveto", "showpage", "%%EOF"};
    std::string doc;
    for (const auto& line : lines)
        doc += line + eol;
    return doc;
}

using Prefilter = kzprefiltertest::PrefilterJob;

// Each case breaks one or two things, and the message tells which check came first. A missing
// input together with an unset PPD must report the input, so the order is argument count, input
// file, PPD.
TEST_F(Prefilter, ChecksTheCommandLineAndOpensTheInputBeforeThePpd)
{
    kztest::writeFile(work.file("job.ps"), "%!PS\n");
    const std::string usage = "ERROR: kzprefilter job-id user title copies options [file]\n";
    const std::string noFile = "ERROR: can't open file.\n";
    const std::string noPpd = "ERROR: can't open ppd file.\n";
    struct Case {
        std::vector<std::string> extraArgs;  // after the options argument
        bool dropOptions;
        const char* ppd;  // nullptr: PPD unset
        std::string err;
    } cases[] = {
        {{}, true, "queue", usage},
        {{"job.ps", "extra"}, false, "queue", usage},
        {{"missing.ps"}, false, nullptr, noFile},
        {{"missing.ps"}, false, "queue", noFile},
        {{}, false, nullptr, noPpd},
        {{}, false, "missing", noPpd},
        {{"job.ps"}, false, "missing", noPpd},
    };
    for (const Case& c : cases) {
        ProcessSpec s = launch("%!PS\n");
        // The options are the last argument of the launch, so dropping them leaves one argument
        // too few.
        if (c.dropOptions)
            s.argv.pop_back();
        for (const auto& a : c.extraArgs)
            s.argv.push_back(work.file(a));
        // An unset PPD and one that names a missing file are separate cases with the same message;
        // "queue" keeps the PPD that launch() set.
        if (!c.ppd)
            s.env["PPD"] = std::nullopt;
        else if (std::string(c.ppd) == "missing")
            s.env["PPD"] = work.file("missing.ppd");
        ProcessResult r = kztest::runProcess(s);
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.exitStatus, 1) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(mainFilterRan());
        EXPECT_EQ(spoolFilesLeft(), 0);
    }
}

TEST_F(Prefilter, ReportsAMainFilterThatCannotBeExecuted)
{
    std::string notExecutable = work.file("not-executable");
    kztest::writeFile(notExecutable, "#!/bin/sh\n");
    // Without any execute bit the exec fails with errno 13 (EACCES) even for root, so the case
    // holds whoever runs the tests.
    chmod(notExecutable.c_str(), 0644);
    const std::string notFound = "ERROR: kzprefilter do not found key(KVMainFilter) or value.\n";
    struct Case {
        std::string ppd;
        std::string err;
    } cases[] = {
        {"*PPD-Adobe: \"4.3\"\n*%KVMainFilter: \"" + kRecorder + "\"\n", notFound},
        {"*KVMainFilter: " + kRecorder + "\n", "ERROR: kzprefilter can not exec filter .(errno = 2.)\n"},
        {ppdNaming("/nonexistent/kzmain"), "ERROR: kzprefilter can not exec filter /nonexistent/kzmain.(errno = 2.)\n"},
        {ppdNaming(notExecutable), "ERROR: kzprefilter can not exec filter " + notExecutable + ".(errno = 13.)\n"},
    };
    // In the first PPD the % makes the line a comment, so no key is found. In the second the value
    // has no quotes: the key counts as found but the path is empty, hence the blank before the
    // full stop and errno 2 (ENOENT).
    for (const Case& c : cases) {
        kztest::writeFile(ppdPath, c.ppd);
        ProcessResult r = kztest::runProcess(launch(officeDocument("\n")));
        EXPECT_EQ(r.exitStatus, 1) << c.ppd;
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(mainFilterRan());
        EXPECT_EQ(spoolFilesLeft(), 0);
    }
}

// The PPD's text reaches the scheduler's command channel escaped: a control
// byte in the path neither starts a line nor speaks to a terminal.
TEST_F(Prefilter, TheMainFilterPathReachesStandardErrorEscaped)
{
    struct Case {
        std::string path;
        std::string err;
    };
    // Control bytes, bytes such as 0xFF and the backslash itself come out as \x and two capital
    // hex digits. Escaping the backslash as \x5C keeps a path that contains the text "\x" distinct
    // from an escaped byte. The first path is absolute and fails at exec; the second is relative
    // and is refused before that.
    std::vector<Case> cases = {
        {"/nonexistent/\x1b]0;kz\x07main\\x",
            "ERROR: kzprefilter can not exec filter /nonexistent/\\x1B]0;kz\\x07main\\x5Cx.(errno = 2.)\n"},
        {"kz\x1b[2Jmain\xff",
            "ERROR: kzprefilter will not run the main filter kz\\x1B[2Jmain\\xFF: it must be named by an absolute path "
            "without \"..\".\n"},
    };
    // A folder on the way that others may write is named in the refusal.
    const std::string open = work.file("open\x1b[2J");
    std::filesystem::create_directory(open);
    // The mode is set explicitly because the umask would take the write bits for others from a
    // newly created folder.
    std::filesystem::permissions(open, std::filesystem::perms(0777));
    const std::string shown = work.file("open\\x1B[2J");
    // No kzmain is ever created in this folder, so the refusal shows that the folder is judged
    // without a main filter standing in it.
    cases.push_back({open + "/kzmain",
        "ERROR: kzprefilter will not run the main filter " + shown + "/kzmain: the folder " + shown
            + " on its way must be owned by root or by the filter's user and not writable by group or others.\n"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        kztest::writeFile(ppdPath, ppdNaming(c.path));
        ProcessResult r = kztest::runProcess(launch(officeDocument("\n")));
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(mainFilterRan());
    }
}

TEST_F(Prefilter, FindsTheMainFilterInAPpdWithCrLfLineEnds)
{
    // Blanks between the closing quote and the CR belong to the test: neither they nor the CR may
    // become part of the path.
    kztest::writeFile(ppdPath, "*PPD-Adobe: \"4.3\"\r\n*KVMainFilter: \"" + kRecorder + "\"  \r\n*End\r\n");
    ProcessResult r = kztest::runProcess(launch("%!PS\n"));
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_TRUE(mainFilterRan());
}

TEST_F(Prefilter, HandsAByteIdenticalSpoolFileToTheMainFilter)
{
    KZ_SKIP_UNDER_MEMCHECK("argv[0] across exec");
    // The length 12 is given because the text holds NUL bytes, at which a plain C string would
    // end. With the mixed line ends, the lines of 300000 and 70000 characters and the unterminated
    // tail, it exercises places where a line-based copy could lose or change bytes.
    std::string awkward = "%!PS-Adobe-3.0\r\n%%Creator: groff 1.22\r\n" + std::string("bin\0ary\r\x80\xff\n\0", 12)
        + std::string(300000, 'L') + "\n" + std::string(70000, 'C') + "\rtail without end";
    for (const std::string& document : {awkward, std::string()}) {
        for (bool fromFile : {false, true}) {
            ProcessSpec s = launch(document);
            if (fromFile) {
                kztest::writeFile(work.file("job.ps"), document);
                s.argv.push_back(work.file("job.ps"));
                // Standard input gets different text, so a prefilter that read it despite the file
                // argument would fail the comparison of the spool file.
                s.stdinData = "not the job";
            }
            ProcessResult r = kztest::runProcess(s);
            EXPECT_EQ(r.exitStatus, 0) << r.err;
            EXPECT_EQ(r.err, "");
            auto args = mainFilterArgv();
            // Seven arguments are expected for both kinds of input: the spool file's path is the
            // last one, and a job file named on the command line does not appear beside it.
            ASSERT_EQ(args.size(), 7u);
            EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 6),
                (std::vector<std::string>{kRecorder, "17", "alice", "Quarterly report", "2", kOptions}));
            // A job given as a file is spooled too; the main filter gets the copy in the spool
            // folder, not the original path.
            EXPECT_EQ(std::filesystem::path(args[6]).parent_path(), spoolDir);
            // Comparing inside EXPECT_TRUE keeps a failure from printing two documents of several
            // hundred thousand bytes.
            EXPECT_TRUE(kztest::readFile(recordDir + "/spool") == document)
                << (fromFile ? "file" : "stdin") << " input of " << document.size() << " bytes";
            EXPECT_EQ(spoolFilesLeft(), 0);
            // The record is removed so that the next round cannot pass on the arguments left by
            // this one.
            std::filesystem::remove(recordDir + "/argv");
        }
    }
}

TEST_F(Prefilter, RebuildsTheOptionsOnlyForAListedCreator)
{
    // The newest feature comes first, so Duplex precedes PageSize although the document names them
    // the other way round.
    const std::string rebuilt = "Duplex=DuplexNoTumble PageSize=A4";
    struct Case {
        const char* name;
        std::string document;
        std::string options;
    } cases[] = {
        {"lf", officeDocument("\n"), rebuilt},
        {"crlf", officeDocument("\r\n"), rebuilt},
        {"cr", officeDocument("\r"), rebuilt},
        {"crlf_starsuite", officeDocument("\r\n", "StarSuite 7"), rebuilt},
        {"unlisted_creator", officeDocument("\n", "OpenOffice.org 2.0"), kOptions},
        {"no_creator", "%!PS\n%%BeginFeature: *PageSize A4\n%%Page: 1 1\n%%EndPageSetup\n", kOptions},
        {"listed_creator_without_features", "%%Creator: OpenOffice.org 1.0\n%%Page: 1 1\n1 setgray\n", kOptions},
    };
    // An unlisted creator, a missing one, and a listed one without features all leave the caller's
    // options as they were. The spooled document is compared in every case, since rebuilding the
    // options must not alter the job itself.
    for (const Case& c : cases) {
        ProcessResult r = kztest::runProcess(launch(c.document));
        EXPECT_EQ(r.exitStatus, 0) << c.name << ": " << r.err;
        EXPECT_EQ(receivedOptions(), c.options) << c.name;
        EXPECT_TRUE(kztest::readFile(recordDir + "/spool") == c.document) << c.name;
    }
}

TEST_F(Prefilter, RebuiltOptionsFitOneExecArgument)
{
    std::string document = "%%Creator: OpenOffice.org 1.1\n";
    std::string newestKey;
    for (int i = 0; i < 300; ++i) {
        // Four digits and 251 letters make a key of 255 characters. With the 255-character value,
        // 256 of the 300 pairs fill the budget and the 44 oldest are left out.
        newestKey = std::to_string(1000 + i) + std::string(251, 'k');
        document += "%%BeginFeature: *" + newestKey + " " + std::string(255, 'v') + "\n";
    }
    ProcessResult r = kztest::runProcess(launch(document));
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    std::string options = receivedOptions();
    // The count is 256 * 511 + 255 blanks = 131071. With its terminator that is 131072 bytes, the
    // most Linux accepts for one argument with 4 KiB pages; one byte more and the exec would fail.
    EXPECT_EQ(options.size(), 131071u);
    EXPECT_EQ(options.substr(0, 256), newestKey + "=");
}

TEST_F(Prefilter, ExitStatusFollowsTheMainFilter)
{
    struct Case {
        const char* variable;
        const char* value;
        int status;
    } cases[] = {
        {"KZ_RECORD_EXIT", "0", 0},
        {"KZ_RECORD_EXIT", "3", 1},
        {"KZ_RECORD_EXIT", "255", 1},
        {"KZ_RECORD_SIGNAL", "15", 1},
    };
    // Any failure of the main filter becomes status 1: neither 3 nor 255 is passed on, and death
    // by a signal still lets the prefilter exit normally.
    for (const Case& c : cases) {
        ProcessSpec s = launch(officeDocument("\n"));
        s.env[c.variable] = c.value;
        ProcessResult r = kztest::runProcess(s);
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.exitStatus, c.status) << c.variable << "=" << c.value;
        // A killed main filter is reported by the prefilter (see the fault table, which also
        // holds the SIGKILL case); an exit status is not.
        if (std::string(c.variable) == "KZ_RECORD_EXIT") {
            EXPECT_EQ(r.err, "");
        }
        EXPECT_TRUE(mainFilterRan());
        EXPECT_EQ(spoolFilesLeft(), 0);
    }
}

// How a main filter may stand: each case lays out files under `work` and
// names the path that the PPD gives.
struct PlacementCase {
    const char* name;
    // This runs just before the case is launched, so the files of later cases do not exist yet and
    // paths may depend on files made inside the function.
    std::function<std::string()> layOut;
    std::string refusal;  // empty: it runs; otherwise what the one ERROR line says after the path
};

// The text begins with ": " because it follows the path directly in the message; interpreterRule
// relies on these two characters when it cuts them off.
const std::string kFileRule = ": it must be a regular file owned by root or by the filter's user "
                              "and not writable by group or others.";

std::string folderRule(const std::string& folder)
{
    return ": the folder " + folder
        + " on its way must be owned by root or by the filter's user and not writable by group or others.";
}

// The helpers build files and folders with a chosen mode and owner under the test's work folder,
// and expectPlacements runs the prefilter once for each case.
class PrefilterPlacement : public Prefilter {
protected:
    std::string searchPath;  // the PATH the prefilter runs with, when set

    // A shell of our own: a copy of the system's.
    std::string shell(const std::string& name, mode_t mode = 0755)
    {
        std::string path = work.file(name);
        // A copy gets its own owner, mode and folder, whereas a link would lead back to the
        // system's shell and its folders.
        std::filesystem::copy_file("/bin/sh", path);
        EXPECT_EQ(chmod(path.c_str(), mode), 0);
        return path;
    }

    // A main filter script run by the given first line; it records its arguments.
    std::string scriptRunBy(const std::string& name, const std::string& firstLine)
    {
        std::string path = work.file(name);
        // Each argument ends in a NUL, so blanks and line breaks inside one do not split it. The
        // file is the one that mainFilterArgv() and the tests look for after a run.
        kztest::writeFile(path, firstLine + "\nprintf '%s\\0' \"$0\" \"$@\" >\"$KZ_RECORD_DIR/argv\"\n");
        EXPECT_EQ(chmod(path.c_str(), 0755), 0);
        return path;
    }

    std::string folder(const std::string& name, mode_t mode, uid_t owner = geteuid())
    {
        std::string path = work.file(name);
        // Missing parents are created as well, and an existing folder is accepted, so a second
        // call can change the mode of a parent that the first one made.
        std::filesystem::create_directories(path);
        EXPECT_EQ(chmod(path.c_str(), mode), 0);
        // A group of -1 leaves the group as it is. With the default owner the call changes
        // nothing, so it also succeeds without root.
        EXPECT_EQ(chown(path.c_str(), owner, static_cast<gid_t>(-1)), 0);
        return path;
    }

    std::string program(const std::string& name, mode_t mode = 0755, uid_t owner = geteuid())
    {
        std::string path = work.file(name);
        std::filesystem::copy_file(kRecorder, path);
        // The owner is set before the mode because chown may clear the setuid and setgid bits, and
        // the cases with 04755 and 02755 need them.
        EXPECT_EQ(chown(path.c_str(), owner, static_cast<gid_t>(-1)), 0);
        EXPECT_EQ(chmod(path.c_str(), mode), 0);
        return path;
    }

    std::string link(const std::string& name, const std::string& target, uid_t owner = geteuid())
    {
        std::string path = work.file(name);
        std::filesystem::create_symlink(target, path);
        // lchown changes the link itself; chown would follow it and give away the target instead.
        EXPECT_EQ(lchown(path.c_str(), owner, static_cast<gid_t>(-1)), 0);
        return path;
    }

    void expectPlacements(const std::vector<PlacementCase>& cases)
    {
        for (const PlacementCase& c : cases) {
            SCOPED_TRACE(c.name);
            // The layout must come first: it creates the files and returns the path that goes into
            // the PPD and into the expected message.
            std::string path = c.layOut();
            kztest::writeFile(ppdPath, ppdNaming(path));
            ProcessSpec s = launch(officeDocument("\n"));
            if (!searchPath.empty())
                s.env["PATH"] = searchPath;
            // Refused before spooling: an input that cannot be read is never read.
            if (!c.refusal.empty())
                s.argv.push_back(work.path());
            ProcessResult r = kztest::runProcess(s);
            EXPECT_EQ(r.exitStatus, c.refusal.empty() ? 0 : 1);
            // The whole of standard error is compared. A refused case has a folder as its input,
            // so a prefilter that started spooling would report a read error here instead of the
            // refusal.
            EXPECT_EQ(r.err,
                c.refusal.empty() ? "" : "ERROR: kzprefilter will not run the main filter " + path + c.refusal + "\n");
            EXPECT_EQ(mainFilterRan(), c.refusal.empty());
            EXPECT_EQ(spoolFilesLeft(), 0);
            std::filesystem::remove(recordDir + "/argv");
        }
    }
};

TEST_F(PrefilterPlacement, RunsOnlyAMainFilterThatNoOneElseCouldHaveReplaced)
{
    expectPlacements({
        {"owned_0755", [&] { return program("owned_0755"); }, ""},
        {"owned_0700", [&] { return program("owned_0700", 0700); }, ""},
        {"group_writable", [&] { return program("group_writable", 0775); }, kFileRule},
        {"world_writable", [&] { return program("world_writable", 0757); }, kFileRule},
        {"setuid", [&] { return program("setuid", 04755); }, ": it must not be setuid or setgid."},
        {"setgid", [&] { return program("setgid", 02755); }, ": it must not be setuid or setgid."},
        {"a folder", [&] { return folder("a-folder", 0755); }, kFileRule},
        {"in a group-writable folder",
            [&] {
                folder("shared", 0775);
                return program("shared/main");
            },
            folderRule(work.file("shared"))},
        {"under a world-writable grandparent",
            [&] {
                // Creating the inner folder first also creates "open", whose mode is then widened.
                // The file and its own folder are in order, so only a check of every folder up the
                // path finds the fault.
                folder("open/closed", 0755);
                folder("open", 0777);
                return program("open/closed/main");
            },
            folderRule(work.file("open"))},
        {"in a sticky world-writable folder",
            [&] {
                // In a folder with the sticky bit others may create files but cannot rename or
                // delete those they do not own, so the program there cannot be swapped and is
                // accepted.
                folder("sticky", 01777);
                return program("sticky/main");
            },
            ""},
        {"a link in a world-writable folder",
            [&] {
                // Here the target stands well but the link does not: whoever may write to the
                // folder could point the link elsewhere.
                folder("drop", 0777);
                return link("drop/main", program("target-of-drop"));
            },
            folderRule(work.file("drop"))},
        {"a link to a file in a world-writable folder",
            [&] {
                // This is the reverse case: the link stands well, and the folder of its target is
                // the one named in the refusal.
                folder("drop2", 0777);
                program("drop2/main");
                return link("via-link", work.file("drop2/main"));
            },
            folderRule(work.file("drop2"))},
        {"a relative link that leads up and down again",
            [&] {
                // The ".." comes from the link's own text, which is resolved to bin/main and
                // accepted; the rule against ".." applies to the path written in the PPD.
                folder("bin/sub", 0755);
                program("bin/main");
                return link("bin/sub/main", "../main");
            },
            ""},
        {"a relative path", [&] { return std::string("record_main_filter"); },
            ": it must be named by an absolute path without \"..\"."},
        {"a path with ..",
            [&] {
                folder("up", 0755);
                // The path leads to a program that would be accepted by its plain name, so the
                // refusal can only come from the "..".
                return work.file("up/../") + std::filesystem::path(program("beside-up")).filename().string();
            },
            ": it must be named by an absolute path without \"..\"."},
    });
}

// A script runs what its first line names: that interpreter, and the
// program env finds on PATH, stand under the same rule as the script.
TEST_F(PrefilterPlacement, RunsAScriptOnlyWithAnInterpreterThatNoOneElseCouldHaveReplaced)
{
    // The rule's leading ": " is cut off and the interpreter is put before it: ": it must be..."
    // becomes ": its interpreter /x/sh: it must be...". For the nested script two such parts are
    // joined, one for each step of the chain.
    auto interpreterRule = [](const std::string& interpreter, const std::string& rule) {
        return ": its interpreter " + interpreter + ": " + rule.substr(2);
    };
    folder("tools", 0755);
    folder("open", 0777);
    folder("sticky", 01777);
    std::string sh = shell("tools/sh");
    std::string openSh = shell("open/sh");
    std::string groupSh = shell("tools/group-sh", 0775);
    // The same name exists in both folders, so the order of the folders in PATH alone decides
    // which kzsh env finds.
    shell("tools/kzsh");
    shell("open/kzsh");
    // The wrapper's own file and folder pass; its fault lies one step further, in the interpreter
    // that its first line names.
    std::string wrapper = scriptRunBy("tools/wrapper", "#!" + openSh);
    expectPlacements({
        {"our own interpreter", [&] { return scriptRunBy("ours", "#!" + sh); }, ""},
        {"an interpreter with an argument and blanks", [&] { return scriptRunBy("blanks", "#! \t" + sh + " -e"); }, ""},
        {"an interpreter in a sticky folder", [&] { return scriptRunBy("sticky-sh", "#!" + shell("sticky/sh")); }, ""},
        {"a group-writable interpreter", [&] { return scriptRunBy("group", "#!" + groupSh); },
            interpreterRule(groupSh, kFileRule)},
        {"an interpreter in a world-writable folder", [&] { return scriptRunBy("in-open", "#!" + openSh + " -e"); },
            interpreterRule(openSh, folderRule(work.file("open")))},
        {"an interpreter that is a script run by one in a world-writable folder",
            [&] { return scriptRunBy("nested", "#!" + wrapper); },
            ": its interpreter " + wrapper + interpreterRule(openSh, folderRule(work.file("open")))},
        {"a relative interpreter", [&] { return scriptRunBy("relative", "#!sh"); },
            ": its interpreter sh: it must be named by an absolute path without \"..\"."},
    });
    // The world-writable folder comes second, so the search ends at tools/kzsh before reaching it
    // and the script runs.
    searchPath = work.file("tools") + ":" + work.file("open") + ":/usr/bin:/bin";
    expectPlacements({
        {"env finding our own program", [&] { return scriptRunBy("env-ours", "#!/usr/bin/env kzsh"); }, ""},
        {"env with options", [&] { return scriptRunBy("env-options", "#!/usr/bin/env -S kzsh -e"); },
            ": its interpreter /usr/bin/env must be given the name of a program."},
    });
    // With the folders exchanged env would find open/kzsh first. The refusal names that program,
    // not env, and adds that env runs it.
    searchPath = work.file("open") + ":" + work.file("tools") + ":/usr/bin:/bin";
    expectPlacements({
        {"env finding a program in a world-writable folder first",
            [&] { return scriptRunBy("env-open", "#!/usr/bin/env kzsh"); },
            ": its interpreter " + work.file("open/kzsh") + " (run by /usr/bin/env)" + folderRule(work.file("open"))},
    });
    // A folder of the program's name is passed over, as env passes it over.
    folder("dirs/kzsh", 0755);
    // dirs/kzsh has execute bits but is a folder, so the search must go on to tools/kzsh; stopping
    // at the first matching name would refuse a script that env can run.
    searchPath = work.file("dirs") + ":" + work.file("tools") + ":/usr/bin:/bin";
    expectPlacements({
        {"env passing over a folder of the program's name",
            [&] { return scriptRunBy("env-folder", "#!/usr/bin/env kzsh"); }, ""},
    });
}

TEST_F(PrefilterPlacement, NeverRunsItselfAsTheMainFilter)
{
    KZ_SKIP_UNDER_MEMCHECK("where /proc/self/exe leads");
    // Either would start kzprefilter again and again on the same PPD.
    expectPlacements({
        {"kzprefilter itself", [&] { return kPrefilter; }, ": it is kzprefilter itself."},
        {"kzprefilter as /proc/self/exe", [&] { return std::string("/proc/self/exe"); }, ": it is kzprefilter itself."},
    });
}

TEST_F(PrefilterPlacement, RefusesWhatAnotherUserOwnsOnTheWay)
{
    // Only root may give files away; for any other user the chown calls in the helpers would fail.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give files to another user";
    const uid_t nobody = 65534;
    expectPlacements({
        {"foreign owner", [&] { return program("foreign", 0755, nobody); }, kFileRule},
        {"in a folder of another user",
            [&] {
                folder("theirs", 0755, nobody);
                return program("theirs/main");
            },
            folderRule(work.file("theirs"))},
        {"their link in a sticky folder",
            [&] {
                // The sticky bit does not help here: the link belongs to another user, who may
                // replace it at will, although its target is in order.
                folder("sticky", 01777);
                return link("sticky/main", program("target-of-sticky"), nobody);
            },
            folderRule(work.file("sticky"))},
    });
}

// The main filter runs as the scheduler runs a filter: by the path the PPD
// names, which is its argv[0] (a script's $0), and without the descriptor
// through which it was checked.
TEST_F(Prefilter, RunsTheMainFilterByItsPathAsArgvZero)
{
    KZ_SKIP_UNDER_MEMCHECK("argv[0] and descriptors across exec");
    std::filesystem::create_directory(work.file("bin"));
    std::string program = work.file("bin/main");
    std::filesystem::copy_file(kRecorder, program);
    std::string viaLink = work.file("main-link");
    std::filesystem::create_symlink(program, viaLink);
    // The script copies a file that it finds through $0. That works only if $0 is its real path; a
    // descriptor path would lead dirname to another folder.
    std::string shell = script("bin/main.sh",
        "printf '%s\\0' \"$0\" \"$@\" >\"$KZ_RECORD_DIR/argv\"\n"
        "cp \"$(dirname \"$0\")/main.sh\" \"$KZ_RECORD_DIR/beside\"");
    for (const std::string& mainFilter : {program, viaLink, shell}) {
        SCOPED_TRACE(mainFilter);
        kztest::writeFile(ppdPath, ppdNaming(mainFilter));
        ProcessResult r = kztest::runProcess(launch(officeDocument("\n")));
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        auto args = mainFilterArgv();
        ASSERT_EQ(args.size(), 7u);
        // For the link this is the link's own path, not the target it resolves to.
        EXPECT_EQ(args[0], mainFilter);
        if (mainFilter == shell) {
            EXPECT_TRUE(kztest::fileExists(recordDir + "/beside")) << "the script did not find its folder from $0";
        } else {
            std::istringstream listed(kztest::readFile(recordDir + "/fds"));
            // The empty braces stand for the end iterator. A set makes the order in which the
            // descriptors were recorded irrelevant; any number besides 0, 1 and 2 would be one
            // left open across the exec.
            std::set<std::string> fds{std::istream_iterator<std::string>(listed), {}};
            EXPECT_EQ(fds, (std::set<std::string>{"0", "1", "2"}));
        }
        std::filesystem::remove(recordDir + "/argv");
    }
}

TEST_F(Prefilter, MainFilterStartsWithDefaultSignalDispositions)
{
    KZ_SKIP_UNDER_MEMCHECK("a signal it keeps ignored");
    std::vector<std::string> restrictions;
    for (int signal : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGUSR1})
        restrictions.insert(restrictions.end(), {"--ignore", std::to_string(signal)});
    // Ignored signals and the blocked mask both survive an exec, so without being reset they would
    // pass through the prefilter into the main filter. SIGUSR2 stands for the mask, the signals
    // above for the dispositions.
    restrictions.insert(restrictions.end(), {"--block", std::to_string(SIGUSR2)});
    ProcessResult r = kztest::runProcess(restricted(launch("%!PS\n"), restrictions));
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    // SIGUSR1 shows that ignored signals do reach the main filter unless restored.
    EXPECT_EQ(kztest::readFile(recordDir + "/ignored"), std::to_string(SIGUSR1) + "\n");
    EXPECT_EQ(kztest::readFile(recordDir + "/blocked"), "");
}

TEST_F(Prefilter, NeverStartsTheMainFilterOnAnIncompleteSpoolFile)
{
    KZ_SKIP_UNDER_MEMCHECK("its own files under TMPDIR");
    // The extra 1 MiB takes the job far over the limit of 200000 bytes, so writing fails in the
    // middle of the copy. The plain document of the last case is small but still over its limit of
    // 100.
    std::string bigJob = officeDocument("\n") + std::string(1 << 20, 'x');
    struct Case {
        const char* name;
        std::vector<std::string> restrictions;
        std::string document;
        bool inputIsAFolder;
        bool spoolDirMissing;
        std::string err;
    } cases[] = {
        {"unreadable_input", {}, "", true, false, "ERROR: kzprefilter can not read the print job: Is a directory.\n"},
        {"no_temporary_folder", {}, "%!PS\n", false, true,
            "ERROR: kzprefilter can not create a spool file: No such file or directory.\n"},
        {"disk_full_while_copying", {"--file-size-limit", "200000"}, bigJob, false, false,
            "ERROR: kzprefilter can not write the spool file: File too large.\n"},
        {"disk_full_at_close", {"--file-size-limit", "100"}, officeDocument("\n"), false, false,
            "ERROR: kzprefilter can not write the spool file: File too large.\n"},
    };
    for (const Case& c : cases) {
        ProcessSpec s = launch(c.document);
        // A folder can be opened for reading but not read, so the failure comes after the check
        // that the input file opens.
        if (c.inputIsAFolder)
            s.argv.push_back(work.path());
        if (c.spoolDirMissing)
            s.env["TMPDIR"] = work.file("gone");
        if (!c.restrictions.empty())
            s = restricted(s, c.restrictions);
        ProcessResult r = kztest::runProcess(s);
        // Exceeding a file size limit raises SIGXFSZ, which kills a process by default; the
        // prefilter must end by its own exit so that it can report the error and remove the spool
        // file.
        EXPECT_TRUE(r.exited) << c.name;
        EXPECT_EQ(r.exitStatus, 1) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_FALSE(mainFilterRan()) << c.name;
        EXPECT_EQ(spoolFilesLeft(), 0) << c.name;
    }
}

TEST_F(Prefilter, RemovesTheSpoolFileWhenNoChildCanBeCreated)
{
    KZ_SKIP_UNDER_MEMCHECK("its start under a seccomp filter that refuses new processes");
    ProcessResult r = kztest::runProcess(restricted(launch(officeDocument("\n")), {"--deny-fork"}));
    // Failing to create the child gives 255, unlike the 1 that the other failures in these tests
    // give.
    EXPECT_EQ(r.exitStatus, 255);
    EXPECT_EQ(r.err,
        "ERROR: kzprefilter can not start the main filter " + kRecorder + ": Resource temporarily unavailable.\n");
    EXPECT_FALSE(mainFilterRan());
    EXPECT_EQ(spoolFilesLeft(), 0);
}

TEST_F(Prefilter, AFailedWaitIsAFailure)
{
    // With SIGCHLD ignored the child is reaped unseen, and waiting for it fails.
    ProcessResult r = kztest::runProcess(restricted(launch("%!PS\n"), {"--ignore", std::to_string(SIGCHLD)}));
    // The main filter has run, but its status is lost with the child, so the job cannot be counted
    // as printed and the result is 1.
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.err, "ERROR: kzprefilter can not wait for the main filter " + kRecorder + ": No child processes.\n");
    EXPECT_TRUE(mainFilterRan());
    EXPECT_EQ(spoolFilesLeft(), 0);
}

}  // namespace
