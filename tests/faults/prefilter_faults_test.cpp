// SPDX-License-Identifier: Apache-2.0
// The fault table of kzprefilter: a full spool folder, main filters that fail
// in every way, broken PPDs and hostile options, each run as the scheduler
// would run the filter.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "background_process.h"
#include "fault_checks.h"
#include "memcheck_skip.h"
#include "prefilter_job.h"
#include "process_runner.h"
#include "test_files.h"

namespace {

using kzprefiltertest::kPrefilter;
using kzprefiltertest::kRecorder;
using kzprefiltertest::ppdNaming;

std::string document(const std::string& creator, const std::vector<std::string>& features)
{
    std::string doc = "%!PS-Adobe-3.0\n%%Creator: " + creator + "\n%%Pages: 1\n%%EndComments\n";
    for (const std::string& f : features)
        doc += "%%BeginFeature: *" + f + "\n%%EndFeature\n";
    return doc + "%%Page: 1 1\n%%EndPageSetup\n72 720 moveto\nshowpage\n%%EOF\n";
}

// A file name of exactly length characters under base, its folders made.
std::string fileOfLength(const std::string& base, size_t length)
{
    std::string path = base;
    while (path.size() + 1 + 200 < length) {
        path += "/" + std::string(199, 'd');
        std::filesystem::create_directory(path);
    }
    return path + "/" + std::string(length - path.size() - 1, 'f');
}

using PrefilterFaults = kzprefiltertest::PrefilterJob;

TEST_F(PrefilterFaults, MainFilterThatFails)
{
    const std::string doc = document("groff 1.22", {});
    struct Row {
        const char* name;
        std::string mainFilter;
        std::vector<std::pair<std::string, std::string>> env;
        std::string error;  // part of the one ERROR line
    } rows[] = {
        {"killed", kRecorder, {{"KZ_RECORD_SIGNAL", "9"}},
            "main filter " + kRecorder + " was killed by signal 9 (Killed)"},
        {"killed writing to a consumer that went away", kRecorder, {{"KZ_RECORD_SIGNAL", "13"}},
            "was killed by signal 13 (Broken pipe)"},
        // The main filter tells why itself; the prefilter adds nothing.
        {"exits non-zero", script("failing", "echo 'ERROR: the printer is out of paper' >&2; exit 3"), {},
            "ERROR: the printer is out of paper"},
    };
    // A main filter that is missing: see the black-box tests, which name the whole message.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        kztest::writeFile(ppdPath, ppdNaming(row.mainFilter));
        kztest::ProcessSpec s = launch(doc);
        for (const auto& [name, value] : row.env)
            s.env[name] = value;
        kztest::ProcessResult r = kztest::runProcess(s);
        kzfault::expectEnd(r, 1, row.error);
        kzfault::expectEmpty(spoolDir);
    }
}

TEST_F(PrefilterFaults, BrokenPpds)
{
    std::string garbage;
    for (int i = 0; i < 4096; ++i)
        garbage.push_back(static_cast<char>((i * 131 + 7) % 256));
    const std::string noMainFilter = "ERROR: kzprefilter do not found key(KVMainFilter) or value.\n";
    // Cut to the 1007 characters that once fitted beside the keyword, the path names a program.
    const std::string cutPath = fileOfLength(work.path(), 1007);
    std::filesystem::copy_file(kRecorder, cutPath);
    struct Row {
        const char* name;
        std::string ppd;
        int status;
        std::string err;  // the whole of standard error
    } rows[] = {
        // Without a main filter the job cannot print: the lookup alone says so.
        {"empty", "", 1, noMainFilter},
        {"binary garbage", garbage, 1, noMainFilter},
        {"keyword only inside another keyword's quoted value",
            "*PPD-Adobe: \"4.3\"\n*JCLBegin: \"<1B>%-12345X\n*KVMainFilter: " + kRecorder + "\n\"\n*End\n", 1,
            noMainFilter},
        {"keyword with a longer name", "*PPD-Adobe: \"4.3\"\n*KVMainFilterOld: \"" + kRecorder + "\"\n", 1,
            noMainFilter},
        {"path longer than its buffer", ppdNaming(cutPath + std::string(100, 'x')), 1,
            "ERROR: kzprefilter the main filter path in the PPD is longer than 1023 bytes.\n"},
        // Page sizes are the main filter's business.
        {"valid without page sizes",
            "*PPD-Adobe: \"4.3\"\n*ModelName: \"Korvu KZ Test\"\n*KVMainFilter: \"" + kRecorder + "\"\n", 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        kztest::writeFile(ppdPath, row.ppd);
        kztest::ProcessResult r = kztest::runProcess(launch(document("groff 1.22", {})));
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(r.exitStatus, row.status);
        EXPECT_EQ(r.err, row.err);
        EXPECT_EQ(mainFilterRan(), row.status == 0);
        kzfault::expectEmpty(spoolDir);
    }
}

// Options and feature values reach the main filter byte for byte: quotes,
// "=" and control bytes unchanged, words cut only where the scan cuts them.
TEST_F(PrefilterFaults, HostileOptionsAndFeatureValues)
{
    const std::string k300(300, 'k');
    const std::string v300(300, 'v');
    const std::string hostile = "media=\"A4\" note='a b' a=b=c \x01\x1b[2J\x7f " + k300 + "=" + v300;
    struct Row {
        const char* name;
        std::string document;
        std::string options;
    } rows[] = {
        {"options string of another creator's job", document("groff 1.22", {"PageSize A4"}), hostile},
        {"feature values of an office document",
            document("OpenOffice.org 1.1",
                {"PageSize \"A4\"", "Note a=b=c", "Ctl \x01\x1b[2J\x7f", k300 + " A4", "Long " + v300}),
            "Long=" + std::string(255, 'v') + " " + std::string(255, 'k') + "=" + std::string(45, 'k')
                + " Ctl=\x01\x1b[2J\x7f Note=a=b=c PageSize=\"A4\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        kztest::ProcessResult r = kztest::runProcess(launch(row.document, hostile));
        kzfault::expectEnd(r, 0, "");
        EXPECT_EQ(receivedOptions(), row.options);
        EXPECT_TRUE(kztest::readFile(recordDir + "/spool") == row.document);
        kzfault::expectEmpty(spoolDir);
    }
}

// Many distinct feature lines, as a hostile document may hold: each must be
// stored without walking all those stored before it. The CPU-time limit is a
// safety net far above what the job needs (well under a second), which only
// a cost growing with the square of the lines (a minute and more) reaches.
TEST_F(PrefilterFaults, FloodOfDistinctFeatures)
{
    KZ_SKIP_UNDER_MEMCHECK("the CPU time a program needs");
    std::vector<std::string> features;
    features.reserve(200001);
    for (int i = 0; i < 200000; ++i)
        features.push_back("Feature" + std::to_string(i) + " Choice" + std::to_string(i % 7));
    features.push_back("Feature5 Again");  // a key stored again moves to the front
    std::string expected;
    size_t total = 0;
    for (auto f = features.rbegin(); f != features.rend(); ++f) {
        const std::string pair = f->substr(0, f->find(' ')) + "=" + f->substr(f->find(' ') + 1);
        if (f != features.rbegin() && pair == "Feature5=Choice5")
            continue;  // replaced
        total += pair.size() + 1;
        if (total > 131072)
            break;
        expected += (expected.empty() ? "" : " ") + pair;
    }
    kztest::ProcessSpec s = launch(document("OpenOffice.org 1.1", features));
    s.argv[0] = kPrefilter;
    s.argv.insert(s.argv.begin(), {KZ_RESTRICTED, "--cpu-seconds", "30", "--"});
    s.program = KZ_RESTRICTED;
    kztest::ProcessResult r = kztest::runProcess(s);
    kzfault::expectEnd(r, 0, "");
    EXPECT_EQ(receivedOptions(), expected);
    kzfault::expectEmpty(spoolDir);
}

// A spool folder whose path leaves no room for the file's name: cut to fit,
// the path would name a new file beside the folder, in its parent.
TEST_F(PrefilterFaults, SpoolFolderPathTooLong)
{
    const std::string tooLong = fileOfLength(work.path(), 1030);
    const std::string fits = fileOfLength(work.path(), 1000);
    std::filesystem::create_directory(tooLong);
    std::filesystem::create_directory(fits);
    const std::string parent = std::filesystem::path(tooLong).parent_path();
    const int entriesBefore = kztest::countEntries(parent);

    kztest::ProcessSpec s = launch(document("groff 1.22", {}));
    s.env["TMPDIR"] = tooLong;
    kztest::ProcessResult r = kztest::runProcess(s);
    kzfault::expectEnd(r, 1, "can not create a spool file: File name too long");
    EXPECT_FALSE(mainFilterRan());
    EXPECT_EQ(kztest::countEntries(parent), entriesBefore);
    kzfault::expectEmpty(tooLong);

    s.env["TMPDIR"] = fits;
    r = kztest::runProcess(s);
    kzfault::expectEnd(r, 0, "");
    EXPECT_TRUE(mainFilterRan());
    kzfault::expectEmpty(fits);
}

// A spool folder on a small file system of its own, private to this test.
TEST_F(PrefilterFaults, SpoolFolderFull)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a small tmpfs as the spool folder";
    if (unshare(CLONE_NEWNS) != 0)
        GTEST_SKIP() << "cannot make a mount namespace: " << std::strerror(errno);
    ASSERT_EQ(mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
    ASSERT_EQ(mount("kzspool", spoolDir.c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
    kztest::ProcessResult r
        = kztest::runProcess(launch(document("OpenOffice.org 1.1", {"PageSize A4"}) + std::string(1 << 20, 'x')));
    kzfault::expectEnd(r, 1, "can not write the spool file: No space left on device");
    EXPECT_FALSE(mainFilterRan());
    kzfault::expectEmpty(spoolDir);
    umount2(spoolDir.c_str(), MNT_DETACH);
}

// A cancel while the input keeps coming without a pause, so that no read is
// ever interrupted: spooling stops at once, whether the scan still runs or
// has ended. The input is a sparse file far larger than the limit on the
// spool file's size, which only a run that ignores the cancel reaches.
TEST_F(PrefilterFaults, SigtermWhileTheInputKeepsComing)
{
    KZ_SKIP_UNDER_MEMCHECK("its own files under TMPDIR");
    const struct {
        const char* name;
        std::string head;
    } rows[] = {
        {"scanned to its end", "%!PS-Adobe-3.0\n%%Creator: OpenOffice.org 1.1\n"},
        {"copied after the scan ended", "%!PS-Adobe-3.0\n%%Creator: groff 1.22\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string input = work.file("endless.ps");
        kztest::writeFile(input, row.head);
        ASSERT_EQ(truncate(input.c_str(), off_t{1} << 36), 0) << std::strerror(errno);
        kztest::BackgroundSpec s;
        s.program = KZ_RESTRICTED;
        s.argv = {KZ_RESTRICTED, "--file-size-limit", std::to_string(1 << 30), "--", kPrefilter, "17", "alice",
            "report", "1", "", input};
        s.env = {{"PPD", ppdPath}, {"TMPDIR", spoolDir}, {"KZ_RECORD_DIR", recordDir}};
        kztest::BackgroundProcess prefilter(s);
        for (int i = 0; i < 10000 && kztest::countEntries(spoolDir) == 0; ++i)
            usleep(1000);
        ASSERT_EQ(kztest::countEntries(spoolDir), 1) << "no spool file while spooling";

        prefilter.sendSignal(SIGTERM);
        kztest::ProcessResult r;
        ASSERT_TRUE(prefilter.wait(60, &r)) << "still spooling after the cancel";
        kzfault::expectEnd(r, 1, "");
        EXPECT_FALSE(mainFilterRan());
        kzfault::expectEmpty(spoolDir);
    }
}

// A cancel that reaches only the prefilter (as when its main filter sits in
// another group): it passes it on, and the main filter's death by SIGTERM is
// no fault to report.
TEST_F(PrefilterFaults, SigtermWhileTheMainFilterRuns)
{
    kztest::writeFile(ppdPath, ppdNaming(script("slow", "exec sleep 60")));
    kztest::BackgroundSpec s;
    s.program = kPrefilter;
    s.argv = {"kz-queue", "17", "alice", "report", "1", ""};
    s.env = {{"PPD", ppdPath}, {"TMPDIR", spoolDir}};
    kztest::BackgroundProcess prefilter(s);
    prefilter.closeStdin();
    ASSERT_TRUE(prefilter.waitForChildren(1, 60));
    const pid_t mainFilter = prefilter.children().front();
    // Signalled once it is sleep itself, not a shell on its way there.
    const std::string comm = "/proc/" + std::to_string(mainFilter) + "/comm";
    for (int i = 0; i < 6000 && kztest::readFile(comm) != "sleep\n"; ++i)
        usleep(10000);
    ASSERT_EQ(kztest::readFile(comm), "sleep\n");

    prefilter.sendSignal(SIGTERM);
    kztest::ProcessResult r;
    ASSERT_TRUE(prefilter.wait(60, &r)) << "kzprefilter did not end after SIGTERM";
    kzfault::expectEnd(r, 1, "");
    EXPECT_FALSE(kztest::processExists(mainFilter)) << "the main filter still runs";
    kzfault::expectEmpty(spoolDir);
}

}  // namespace
