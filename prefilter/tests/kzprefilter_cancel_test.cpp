// A cancelled job, as the scheduler cancels it: SIGTERM to the filter's
// process group, while kzprefilter still spools or while its main filter runs.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "background_process.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;
using kztest::BackgroundProcess;
using kztest::BackgroundSpec;
using kztest::ProcessResult;

const std::string kDocument = "%!PS-Adobe-3.0\n%%Creator: OpenOffice.org 1.1\n%%Page: 1 1\n%%BeginPageSetup\n"
                              "%%BeginFeature: *PageSize A4\n%%EndFeature\n%%EndPageSetup\nshowpage\n%%EOF\n";

bool waitForFile(const std::string& path, double seconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!kztest::fileExists(path)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool waitForCommand(pid_t pid, const std::string& name, double seconds)
{
    const std::string comm = "/proc/" + std::to_string(pid) + "/comm";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (kztest::readFile(comm) != name + "\n") {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class PrefilterCancel : public testing::Test {
protected:
    void SetUp() override { fs::create_directory(spoolDir); }

    // A main filter written as a shell script; it may use $MARKS for its notes.
    void mainFilterScript(const std::string& body)
    {
        kztest::writeFile(mainFilter, "#!/bin/sh\n" + body);
        fs::permissions(mainFilter, fs::perms(0755));
        kztest::writeFile(ppd, "*PPD-Adobe: \"4.3\"\n*KVMainFilter: \"" + mainFilter + "\"\n");
    }

    // Started as the scheduler starts a filter: the leader of its own group.
    BackgroundSpec prefilter() const
    {
        BackgroundSpec launch;
        launch.program = KZ_PREFILTER;
        launch.argv = {"kz-queue", "17", "alice", "report", "1", ""};
        launch.env = {{"PPD", ppd}, {"TMPDIR", spoolDir}, {"MARKS", work.path()}};
        launch.ownProcessGroup = true;
        return launch;
    }

    static void cancel(const BackgroundProcess& filter) { kill(-filter.pid(), SIGTERM); }

    kztest::TempDir work;
    std::string spoolDir = work.file("spool");
    std::string mainFilter = work.file("main-filter");
    std::string ppd = work.file("queue.ppd");
};

TEST_F(PrefilterCancel, WhileSpoolingItStopsAndLeavesNothing)
{
    mainFilterScript("touch \"$MARKS/ran\"\n");
    BackgroundProcess filter(prefilter());
    filter.writeStdin(kDocument.substr(0, 40));  // the rest never comes
    for (int i = 0; i < 500 && kztest::countEntries(spoolDir) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(kztest::countEntries(spoolDir), 1) << "no spool file while spooling";

    cancel(filter);
    ProcessResult result;
    ASSERT_TRUE(filter.wait(10, &result)) << "still spooling after the cancel";
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(kztest::countEntries(spoolDir), 0);
    EXPECT_FALSE(kztest::fileExists(work.file("ran"))) << "a cancelled job must not be printed";
}

TEST_F(PrefilterCancel, TheMainFilterGetsTheSignalEvenInAnotherGroup)
{
    // setsid puts the main filter into a session and group of its own, which
    // the scheduler's signal to the prefilter's group does not reach.
    mainFilterScript("touch \"$MARKS/started\"\nexec setsid sleep 60\n");
    BackgroundProcess filter(prefilter());
    filter.writeStdin(kDocument);
    filter.closeStdin();
    ASSERT_TRUE(waitForFile(work.file("started"), 10));
    ASSERT_TRUE(filter.waitForChildren(1, 5));
    pid_t mainPid = filter.children().front();
    // Signalled once it is sleep in its own group: a shell on its way there
    // may still share the prefilter's group, and valgrind drops a signal that
    // arrives while a traced shell execs.
    ASSERT_TRUE(waitForCommand(mainPid, "sleep", 10));

    cancel(filter);
    ProcessResult result;
    ASSERT_TRUE(filter.wait(10, &result)) << "did not end after the cancel";
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_FALSE(kztest::processExists(mainPid)) << "the main filter still runs";
    EXPECT_EQ(kztest::countEntries(spoolDir), 0);
}

TEST_F(PrefilterCancel, ItWaitsForTheMainFilterBeforeRemovingTheSpoolFile)
{
    // A main filter that takes its time to stop and then even succeeds: the
    // job still counts as cancelled, and its spool file stays until it ends.
    mainFilterScript("trap 'touch \"$MARKS/term\"' TERM\n"
                     "touch \"$MARKS/started\"\n"
                     "while [ ! -f \"$MARKS/term\" ]; do sleep 0.01; done\n"
                     "sleep 0.3\n"
                     "[ -f \"$6\" ] && touch \"$MARKS/spool-still-there\"\n"
                     "exit 0\n");
    BackgroundProcess filter(prefilter());
    filter.writeStdin(kDocument);
    filter.closeStdin();
    ASSERT_TRUE(waitForFile(work.file("started"), 10));

    cancel(filter);
    ProcessResult result;
    ASSERT_TRUE(filter.wait(10, &result));
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_TRUE(kztest::fileExists(work.file("spool-still-there")));
    EXPECT_EQ(kztest::countEntries(spoolDir), 0);
}

}  // namespace
