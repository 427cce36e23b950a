// SPDX-License-Identifier: Apache-2.0
// A cancelled job, as the scheduler cancels it: SIGTERM to the filter's
// process group, while kzprefilter still spools or while its main filter runs.
// SIGINT and SIGHUP cancel the same way.
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "background_process.h"
#include "memcheck_skip.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;
using kztest::BackgroundProcess;
using kztest::BackgroundSpec;
using kztest::ProcessResult;

const std::string kDocument = "%!PS-Adobe-3.0\n%%Creator: OpenOffice.org 1.1\n%%Page: 1 1\n%%BeginPageSetup\n"
                              "%%BeginFeature: *PageSize A4\n%%EndFeature\n%%EndPageSetup\nshowpage\n%%EOF\n";

// Waits for an event; the limit only keeps a broken run from hanging.
bool waitUntil(const std::function<bool()>& happened, double seconds = 30)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!happened()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool waitForFile(const std::string& path)
{
    return waitUntil([&] { return kztest::fileExists(path); });
}

// The process runs `sleep` as the leader of a session of its own.
bool sleepsInItsOwnSession(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pidField, comm, state;
    long parent = 0, group = 0, session = 0;
    stat >> pidField >> comm >> state >> parent >> group >> session;
    return stat && comm == "(sleep)" && session == pid;
}

const int kCancelSignals[] = {SIGTERM, SIGINT, SIGHUP};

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

    static void cancel(const BackgroundProcess& filter, int signal = SIGTERM) { kill(-filter.pid(), signal); }

    kztest::TempDir work;
    std::string spoolDir = work.file("spool");
    std::string mainFilter = work.file("main-filter");
    std::string ppd = work.file("queue.ppd");
};

TEST_F(PrefilterCancel, WhileSpoolingItStopsAndLeavesNothing)
{
    KZ_SKIP_UNDER_MEMCHECK("its own files under TMPDIR");
    mainFilterScript("touch \"$MARKS/ran\"\n");
    for (int signal : kCancelSignals) {
        SCOPED_TRACE(strsignal(signal));
        BackgroundProcess filter(prefilter());
        filter.writeStdin(kDocument.substr(0, 40));  // the rest never comes
        ASSERT_TRUE(waitUntil([&] { return kztest::countEntries(spoolDir) == 1; })) << "no spool file while spooling";

        cancel(filter, signal);
        ProcessResult result;
        ASSERT_TRUE(filter.wait(30, &result)) << "still spooling after the cancel";
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(kztest::countEntries(spoolDir), 0);
        EXPECT_FALSE(kztest::fileExists(work.file("ran"))) << "a cancelled job must not be printed";
    }
}

TEST_F(PrefilterCancel, TheMainFilterGetsTheSignalEvenInAnotherGroup)
{
    // setsid puts the main filter into a session and group of its own, which
    // the scheduler's signal to the prefilter's group does not reach.
    mainFilterScript("exec setsid sleep 60\n");
    for (int signal : kCancelSignals) {
        SCOPED_TRACE(strsignal(signal));
        BackgroundProcess filter(prefilter());
        filter.writeStdin(kDocument);
        filter.closeStdin();
        ASSERT_TRUE(filter.waitForChildren(1, 30));
        pid_t mainPid = filter.children().front();
        // Cancelled only once the main filter sits in its own session: a shell
        // on its way there still shares the prefilter's group, and valgrind
        // drops a signal that arrives while a traced shell execs.
        ASSERT_TRUE(waitUntil([&] { return sleepsInItsOwnSession(mainPid); }));

        cancel(filter, signal);
        ProcessResult result;
        ASSERT_TRUE(filter.wait(30, &result)) << "did not end after the cancel";
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.err, "");
        EXPECT_FALSE(kztest::processExists(mainPid)) << "the main filter still runs";
        EXPECT_EQ(kztest::countEntries(spoolDir), 0);
    }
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
    ASSERT_TRUE(waitForFile(work.file("started")));

    cancel(filter);
    ProcessResult result;
    ASSERT_TRUE(filter.wait(60, &result));
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_TRUE(kztest::fileExists(work.file("spool-still-there")));
    EXPECT_EQ(kztest::countEntries(spoolDir), 0);
}

}  // namespace
