// SPDX-License-Identifier: Apache-2.0
// The process module with real programs: descriptors, environment, a failed
// exec, the file that runs when its path changes, signals in the child, and
// a cancel passed on to children in other process groups.
#include "cancel.h"
#include "child_process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_files.h"

namespace {

using kzproc::ChildSpec;
using kzproc::ChildStart;

// Runs a shell command line as a child, its standard output captured.
struct Captured {
    ChildStart start;
    int status = -1;
    std::string out;
};

Captured capture(ChildSpec launch)
{
    Captured result;
    int out[2];
    if (kzproc::openChildPipe(out) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return result;
    }
    launch.stdoutFd = out[1];
    result.start = kzproc::startChild(launch);
    close(out[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
        result.out.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    if (result.start.pid > 0) {
        EXPECT_EQ(kzproc::waitChild(result.start.pid, &result.status), 0);
    }
    return result;
}

ChildSpec shell(const std::string& script)
{
    return {"/bin/sh", -1, {"kz-shell", "-c", script}, -1, -1, -1, {}};
}

TEST(ChildProcess, GetsItsArgumentsDescriptorsAndEnvironment)
{
    kztest::TempDir dir;
    kztest::writeFile(dir.file("input"), "from the file\n");
    int input = open(dir.file("input").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(input, 0);
    setenv("KZ_KEPT", "kept", 1);
    setenv("KZ_REPLACED", "old", 1);
    ChildSpec launch = shell("echo \"$0 $1 $KZ_KEPT $KZ_REPLACED $KZ_ADDED\"; cat; env | grep -c '^KZ_REPLACED='");
    launch.args.push_back("kz-shell");  // $0
    launch.args.push_back("one argument; not $(a command)");
    launch.stdinFd = input;
    launch.setEnv = {"KZ_REPLACED=new", "KZ_ADDED=a=b"};
    Captured run = capture(launch);
    close(input);
    EXPECT_GT(run.start.pid, 0);
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
    EXPECT_EQ(run.out, "kz-shell one argument; not $(a command) kept new a=b\nfrom the file\n1\n");
}

// Whatever the parent holds open without close-on-exec (the scheduler's back
// and side channels, a server's sockets) stays out of the child; only the
// descriptors of its launch reach it.
TEST(ChildProcess, StartsWithOnlyTheDescriptorsOfItsLaunch)
{
    kztest::TempDir dir;
    kztest::writeFile(dir.file("input"), "named\n");
    int leaked = open("/dev/null", O_RDONLY);  // no O_CLOEXEC, as a careless library opens
    ASSERT_GE(leaked, 0);
    ASSERT_EQ(dup2(leaked, 60), 60);
    ASSERT_EQ(dup2(leaked, 200), 200);
    int input = open(dir.file("input").c_str(), O_RDONLY);
    ASSERT_GE(input, 0);
    // The shell's own glob opens the folder: one more descriptor of its own.
    ChildSpec launch = shell("cat; cd /proc/self/fd && echo *");
    launch.stdinFd = input;
    Captured run = capture(launch);
    for (int fd : {leaked, 60, 200, input})
        close(fd);
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
    EXPECT_EQ(run.out, "named\n0 1 2 3\n");
}

TEST(ChildProcess, AProgramThatCannotRunIsReportedAndReaped)
{
    kztest::TempDir dir;
    kztest::writeFile(dir.file("not-executable"), "#!/bin/sh\n");
    chmod(dir.file("not-executable").c_str(), 0644);
    const struct {
        std::string program;
        int error;
    } cases[] = {
        {dir.file("missing"), ENOENT},
        {dir.file("not-executable"), EACCES},
        {dir.path(), EACCES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        ChildStart start = kzproc::startChild({c.program, -1, {"x"}, -1, -1, -1, {}});
        EXPECT_EQ(start.pid, -1);
        EXPECT_EQ(start.execError, c.error);
        EXPECT_EQ(start.forkError, 0);
        EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a child was left unreaped";
    }
}

TEST(ChildProcess, RunsTheOpenFileEvenWhenItsPathNowNamesAnother)
{
    // A "#!" script, so that its interpreter must read it through the descriptor.
    kztest::TempDir dir;
    std::string path = dir.file("program");
    kztest::writeFile(path, "#!/bin/sh\necho the checked program\n");
    chmod(path.c_str(), 0755);
    int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    kztest::writeFile(dir.file("other"), "#!/bin/sh\necho another program\n");
    chmod(dir.file("other").c_str(), 0755);
    ASSERT_EQ(rename(dir.file("other").c_str(), path.c_str()), 0);

    Captured run = capture({path, fd, {"program"}, -1, -1, -1, {}});
    close(fd);
    EXPECT_EQ(run.out, "the checked program\n");
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
}

TEST(ChildProcess, StartsWithDefaultSignalsAndNothingBlocked)
{
    // In a process of its own: the handlers and the mask are process-wide.
    EXPECT_EXIT(
        {
            kzproc::installCancelHandler();
            signal(SIGPIPE, SIG_IGN);
            signal(SIGCHLD, SIG_IGN);
            signal(SIGUSR1, SIG_IGN);
            sigset_t blocked;
            sigemptyset(&blocked);
            sigaddset(&blocked, SIGUSR2);
            sigaddset(&blocked, SIGTERM);
            sigprocmask(SIG_BLOCK, &blocked, nullptr);
            Captured run = capture(shell("grep -E '^Sig(Ign|Blk)' /proc/self/status"));
            // Ignored: SIGUSR1 (bit 10) only, as it came; nothing blocked.
            const std::string expected = "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000200\n";
            if (run.out != expected)
                std::fprintf(stderr, "%s", run.out.c_str());
            std::exit(run.out == expected ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(ChildProcess, ACancelReachesEveryChildAndStartsNoMore)
{
    EXPECT_EXIT(
        {
            kzproc::installCancelHandler();
            // setsid: groups of their own, which a signal to ours would miss.
            ChildStart first = kzproc::startChild({"/usr/bin/setsid", -1, {"setsid", "sleep", "60"}, -1, -1, -1, {}});
            ChildStart second = kzproc::startChild({"/usr/bin/setsid", -1, {"setsid", "sleep", "60"}, -1, -1, -1, {}});
            raise(SIGHUP);
            int ended = 0;
            for (pid_t pid : {first.pid, second.pid}) {
                int status = 0;
                if (kzproc::waitChild(pid, &status) == 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)
                    ++ended;
            }
            ChildStart late = kzproc::startChild(shell("true"));
            std::exit(ended == 2 && kzproc::jobCancelled() && late.cancelled && late.pid == -1 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// A cancel that came before the read, when nothing interrupts a read any
// more: the read must not wait for input that may never come.
TEST(Cancel, EndsAReadThatWouldWaitForInput)
{
    EXPECT_EXIT(
        {
            kzproc::installCancelHandler();
            int fds[2];
            if (pipe(fds) != 0)
                std::exit(2);
            raise(SIGTERM);
            alarm(60);  // a read that waits after all ends the test, not the run
            char byte;
            ssize_t n = kzproc::readUnlessCancelled(fds[0], &byte, 1);
            std::exit(n == -1 && errno == EINTR ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(Cancel, LeavesAReadAloneUntilThen)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "ab", 2), 2);
    char text[4] = {};
    EXPECT_EQ(kzproc::readUnlessCancelled(fds[0], text, sizeof text), 2);
    EXPECT_STREQ(text, "ab");
    close(fds[1]);
    EXPECT_EQ(kzproc::readUnlessCancelled(fds[0], text, sizeof text), 0);
    close(fds[0]);
}

}  // namespace
