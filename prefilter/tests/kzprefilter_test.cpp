// Runs the built kzprefilter as the scheduler would, with a stand-in main
// filter that records its argument vector and a copy of the spool file.

#include "process_runner.h"
#include "test_files.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using kztest::ProcessResult;
using kztest::ProcessSpec;

const std::string kPrefilter = KZ_PREFILTER;
const std::string kRecorder = KZ_RECORDER;
const std::string kRestricted = KZ_RESTRICTED;
const std::string kOptions = "media=A4 sides=two-sided-long-edge";

std::string ppdNaming(const std::string& mainFilter)
{
    return "*PPD-Adobe: \"4.3\"\n*%Test queue\n*ModelName: \"Korvu KZ Test\"\n"
           "*KVMainFilter: \""
        + mainFilter + "\"\n*DefaultPageSize: A4\n";
}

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

class Prefilter : public testing::Test {
protected:
    kztest::TempDir work;
    std::string spoolDir = work.file("spool");
    std::string recordDir = work.file("record");
    std::string ppdPath = work.file("queue.ppd");

    void SetUp() override
    {
        std::filesystem::create_directory(spoolDir);
        std::filesystem::create_directory(recordDir);
        kztest::writeFile(ppdPath, ppdNaming(kRecorder));
    }

    ProcessSpec launch(const std::string& document)
    {
        ProcessSpec s;
        s.program = kPrefilter;
        s.argv = {"kz-queue", "17", "alice", "Quarterly report", "2", kOptions};
        s.env = {{"PPD", ppdPath}, {"TMPDIR", spoolDir}, {"KZ_RECORD_DIR", recordDir}};
        s.stdinData = document;
        return s;
    }

    // The same run started through run_restricted with the given options.
    ProcessSpec restricted(ProcessSpec s, std::vector<std::string> options)
    {
        options.insert(options.begin(), kRestricted);
        options.push_back("--");
        options.push_back(kPrefilter);
        options.insert(options.end(), s.argv.begin() + 1, s.argv.end());
        s.program = kRestricted;
        s.argv = options;
        return s;
    }

    bool mainFilterRan() const { return kztest::fileExists(recordDir + "/argv"); }

    std::vector<std::string> mainFilterArgv() const
    {
        std::vector<std::string> args;
        std::string data = kztest::readFile(recordDir + "/argv");
        for (size_t at = 0; at < data.size();) {
            size_t end = data.find('\0', at);
            args.push_back(data.substr(at, end - at));
            at = end + 1;
        }
        return args;
    }

    std::string receivedOptions() const
    {
        auto args = mainFilterArgv();
        return args.size() == 7 ? args[5] : "<" + std::to_string(args.size()) + " arguments>";
    }

    int spoolFilesLeft() const { return kztest::countEntries(spoolDir); }
};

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
        if (c.dropOptions)
            s.argv.pop_back();
        for (const auto& a : c.extraArgs)
            s.argv.push_back(work.file(a));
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
    chmod(notExecutable.c_str(), 0644);
    const std::string notFound = "ERROR: kzprefilter do not found key(KVMainFilter) or value.\n";
    struct Case {
        std::string ppd;
        std::string err;
    } cases[] = {
        {"*PPD-Adobe: \"4.3\"\n*%KVMainFilter: \"" + kRecorder + "\"\n",
            notFound + "ERROR: kzprefilter can not exec filter .(errno = 2.)\n"},
        {"*KVMainFilter: " + kRecorder + "\n", "ERROR: kzprefilter can not exec filter .(errno = 2.)\n"},
        {ppdNaming("/nonexistent/kzmain"), "ERROR: kzprefilter can not exec filter /nonexistent/kzmain.(errno = 2.)\n"},
        {ppdNaming(notExecutable), "ERROR: kzprefilter can not exec filter " + notExecutable + ".(errno = 13.)\n"},
    };
    for (const Case& c : cases) {
        kztest::writeFile(ppdPath, c.ppd);
        ProcessResult r = kztest::runProcess(launch(officeDocument("\n")));
        EXPECT_EQ(r.exitStatus, 1) << c.ppd;
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(mainFilterRan());
        EXPECT_EQ(spoolFilesLeft(), 0);
    }
}

TEST_F(Prefilter, FindsTheMainFilterInAPpdWithCrLfLineEnds)
{
    kztest::writeFile(ppdPath, "*PPD-Adobe: \"4.3\"\r\n*KVMainFilter: \"" + kRecorder + "\"  \r\n*End\r\n");
    ProcessResult r = kztest::runProcess(launch("%!PS\n"));
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_TRUE(mainFilterRan());
}

TEST_F(Prefilter, HandsAByteIdenticalSpoolFileToTheMainFilter)
{
    std::string awkward = "%!PS-Adobe-3.0\r\n%%Creator: groff 1.22\r\n" + std::string("bin\0ary\r\x80\xff\n", 12)
        + std::string(300000, 'L') + "\n" + std::string(70000, 'C') + "\rtail without end";
    for (const std::string& document : {awkward, std::string()}) {
        for (bool fromFile : {false, true}) {
            ProcessSpec s = launch(document);
            if (fromFile) {
                kztest::writeFile(work.file("job.ps"), document);
                s.argv.push_back(work.file("job.ps"));
                s.stdinData = "not the job";
            }
            ProcessResult r = kztest::runProcess(s);
            EXPECT_EQ(r.exitStatus, 0) << r.err;
            EXPECT_EQ(r.err, "");
            auto args = mainFilterArgv();
            ASSERT_EQ(args.size(), 7u);
            EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 6),
                (std::vector<std::string>{"kz-queue", "17", "alice", "Quarterly report", "2", kOptions}));
            EXPECT_EQ(std::filesystem::path(args[6]).parent_path(), spoolDir);
            EXPECT_TRUE(kztest::readFile(recordDir + "/spool") == document)
                << (fromFile ? "file" : "stdin") << " input of " << document.size() << " bytes";
            EXPECT_EQ(spoolFilesLeft(), 0);
            std::filesystem::remove(recordDir + "/argv");
        }
    }
}

TEST_F(Prefilter, RebuildsTheOptionsOnlyForAListedCreator)
{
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
        newestKey = std::to_string(1000 + i) + std::string(251, 'k');
        document += "%%BeginFeature: *" + newestKey + " " + std::string(255, 'v') + "\n";
    }
    ProcessResult r = kztest::runProcess(launch(document));
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    std::string options = receivedOptions();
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
        {"KZ_RECORD_SIGNAL", "9", 1},
        {"KZ_RECORD_SIGNAL", "15", 1},
    };
    for (const Case& c : cases) {
        ProcessSpec s = launch(officeDocument("\n"));
        s.env[c.variable] = c.value;
        ProcessResult r = kztest::runProcess(s);
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.exitStatus, c.status) << c.variable << "=" << c.value;
        // A killed main filter is reported by the prefilter (see the fault table); an exit status is not.
        if (std::string(c.variable) == "KZ_RECORD_EXIT") {
            EXPECT_EQ(r.err, "");
        }
        EXPECT_TRUE(mainFilterRan());
        EXPECT_EQ(spoolFilesLeft(), 0);
    }
}

TEST_F(Prefilter, RefusesAMainFilterThatOthersCouldHaveReplaced)
{
    struct Case {
        const char* name;
        mode_t mode;
        bool foreignOwner;
        bool refused;
    } cases[] = {
        {"owned_0755", 0755, false, false},
        {"owned_0700", 0700, false, false},
        {"group_writable", 0775, false, true},
        {"world_writable", 0757, false, true},
        {"foreign_owner", 0755, true, true},
    };
    for (const Case& c : cases) {
        if (c.foreignOwner && geteuid() != 0)
            continue;
        std::string copy = work.file(c.name);
        std::filesystem::copy_file(kRecorder, copy);
        ASSERT_EQ(chmod(copy.c_str(), c.mode), 0);
        if (c.foreignOwner) {
            ASSERT_EQ(chown(copy.c_str(), 65534, 65534), 0);
        }
        kztest::writeFile(ppdPath, ppdNaming(copy));
        ProcessResult r = kztest::runProcess(launch(officeDocument("\n")));
        EXPECT_EQ(r.exitStatus, c.refused ? 1 : 0) << c.name;
        EXPECT_EQ(r.err,
            c.refused ? "ERROR: kzprefilter will not run the main filter " + copy
                    + ": it must be a regular file owned by root or by the filter's user "
                      "and not writable by group or others.\n"
                      : "")
            << c.name;
        EXPECT_EQ(mainFilterRan(), !c.refused) << c.name;
        EXPECT_EQ(spoolFilesLeft(), 0);
        std::filesystem::remove(recordDir + "/argv");
    }

    kztest::writeFile(ppdPath, ppdNaming(work.path()));
    ProcessResult r = kztest::runProcess(launch("%!PS\n"));
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find("will not run the main filter " + work.path() + ":"), std::string::npos) << r.err;
}

TEST_F(Prefilter, MainFilterStartsWithDefaultSignalDispositions)
{
    ProcessSpec s = restricted(launch("%!PS\n"),
        {"--ignore", std::to_string(SIGPIPE), "--ignore", std::to_string(SIGTERM), "--ignore",
            std::to_string(SIGUSR1)});
    ProcessResult r = kztest::runProcess(s);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    // SIGUSR1 shows that ignored signals do reach the main filter unless restored.
    EXPECT_EQ(kztest::readFile(recordDir + "/ignored"), std::to_string(SIGUSR1) + "\n");
}

TEST_F(Prefilter, NeverStartsTheMainFilterOnAnIncompleteSpoolFile)
{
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
        if (c.inputIsAFolder)
            s.argv.push_back(work.path());
        if (c.spoolDirMissing)
            s.env["TMPDIR"] = work.file("gone");
        if (!c.restrictions.empty())
            s = restricted(s, c.restrictions);
        ProcessResult r = kztest::runProcess(s);
        EXPECT_TRUE(r.exited) << c.name;
        EXPECT_EQ(r.exitStatus, 1) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_FALSE(mainFilterRan()) << c.name;
        EXPECT_EQ(spoolFilesLeft(), 0) << c.name;
    }
}

TEST_F(Prefilter, RemovesTheSpoolFileWhenNoChildCanBeCreated)
{
    ProcessResult r = kztest::runProcess(restricted(launch(officeDocument("\n")), {"--deny-fork"}));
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
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.err, "ERROR: kzprefilter can not wait for the main filter " + kRecorder + ": No child processes.\n");
    EXPECT_TRUE(mainFilterRan());
    EXPECT_EQ(spoolFilesLeft(), 0);
}

}  // namespace
