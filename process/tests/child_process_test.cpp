// SPDX-License-Identifier: Apache-2.0
// The process module with real programs: descriptors, environment, a failed
// exec, the file that runs when its path changes, signals in the child, the
// owner of a child and the cancel it passes on, many children at once.
#include "cancel.h"
#include "child.h"
#include "child_process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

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
        result.status = kzproc::Child(result.start.pid).wait(nullptr);
        EXPECT_NE(result.status, -1);
    }
    return result;
}

ChildSpec program(const std::string& path, std::vector<std::string> args)
{
    ChildSpec launch;
    launch.program = path;
    launch.args = std::move(args);
    return launch;
}

ChildSpec shell(const std::string& script)
{
    return program("/bin/sh", {"kz-shell", "-c", script});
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
        ChildStart start = kzproc::startChild(program(c.program, {"x"}));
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

    ChildSpec launch = program(path, {"program"});
    launch.programFd = fd;
    Captured run = capture(launch);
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

// A child that is no longer there: reaped, and no zombie of it left.
bool gone(pid_t pid)
{
    return waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD && kill(pid, 0) == -1 && errno == ESRCH;
}

bool killedBy(int status, int signal)
{
    return status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == signal;
}

// A cancel test that answers yes once its owner says so.
struct Cancel {
    std::atomic<bool> now{false};
    kzproc::CancelTest test()
    {
        return [this] { return now.load(); };
    }
};

TEST(Child, WaitGivesTheStatusWhenNothingCancels)
{
    kzproc::Child child(kzproc::startChild(shell("exit 3")).pid);
    ASSERT_TRUE(child);
    const pid_t pid = child.pid();
    Cancel never;
    int status = child.wait(never.test());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
    EXPECT_FALSE(child);
    EXPECT_TRUE(gone(pid));
    EXPECT_EQ(child.wait(never.test()), -1);
}

// The cancel reaches the child wherever its group, and one that ignores
// SIGTERM is killed: the wait ends either way.
TEST(Child, ACancelStopsTheChildInAnyGroupEvenOneThatIgnoresSigterm)
{
    const struct {
        const char* name;
        ChildSpec launch;
        int signal;
    } cases[] = {
        {"its own session", program("/usr/bin/setsid", {"setsid", "sleep", "60"}), SIGTERM},
        {"SIGTERM ignored", shell("trap '' TERM; echo ready; while :; do sleep 0.05; done"), SIGKILL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int ready[2];
        ASSERT_EQ(kzproc::openChildPipe(ready), 0);
        ChildSpec launch = c.launch;
        launch.stdoutFd = ready[1];
        kzproc::Child child(kzproc::startChild(launch).pid);
        close(ready[1]);
        ASSERT_TRUE(child);
        const pid_t pid = child.pid();
        if (c.signal == SIGKILL) {
            char line[8];
            ASSERT_GT(read(ready[0], line, sizeof line), 0) << "the trap was never set";
        }
        std::atomic<int> asked{0};
        // Cancelled while the wait waits: it has asked more than once.
        int status = child.wait([&] { return ++asked > 2; });
        close(ready[0]);
        EXPECT_TRUE(killedBy(status, c.signal)) << status;
        EXPECT_TRUE(gone(pid));
    }
}

TEST(Child, DestroyingARunningChildStopsAndReapsIt)
{
    pid_t pid = -1;
    {
        kzproc::Child child(kzproc::startChild(program("/bin/sleep", {"sleep", "60"})).pid);
        ASSERT_TRUE(child);
        pid = child.pid();
        kzproc::Child moved = std::move(child);
        EXPECT_FALSE(child);  // NOLINT(bugprone-use-after-move): the moved-from owner holds nothing
        EXPECT_EQ(moved.pid(), pid);
    }
    EXPECT_TRUE(gone(pid));
}

// The printer application renders several jobs at once, each from its own
// thread: no table of children fills up, and each owner reaps its own.
TEST(Child, ManyThreadsRunManyChildrenAtOnce)
{
    constexpr int kThreads = 4;
    constexpr int kEach = 5;  // 20 children run at once
    std::atomic<int> started{0};
    std::atomic<int> arrived{0};
    std::atomic<int> ended{0};
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            std::vector<kzproc::Child> children;
            for (int i = 0; i < kEach; ++i) {
                kzproc::Child child(kzproc::startChild(program("/bin/sleep", {"sleep", "60"})).pid);
                if (child) {
                    children.push_back(std::move(child));
                    ++started;
                }
            }
            // Each thread's children run until every thread has started its own.
            ++arrived;
            while (arrived.load() < kThreads)
                std::this_thread::yield();
            Cancel cancel;
            cancel.now = true;
            for (kzproc::Child& child : children)
                if (killedBy(child.wait(cancel.test()), SIGTERM))
                    ++ended;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(started.load(), kThreads * kEach);
    EXPECT_EQ(ended.load(), kThreads * kEach);
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a child was left unreaped";
}

// The handler's flag is what the test returned reads; a blocking read that a
// signal interrupts returns (no SA_RESTART).
TEST(Cancel, TheHandlersTestSeesTheSignalAndABlockingReadReturns)
{
    EXPECT_EXIT(
        {
            kzproc::CancelTest cancelled = kzproc::installCancelHandler();
            if (cancelled())
                std::exit(2);
            int fds[2];
            if (pipe(fds) != 0)
                std::exit(3);
            alarm(60);  // a read that waits after all ends the test, not the run
            std::thread signaller([] {
                usleep(100000);
                kill(getpid(), SIGHUP);
            });
            char byte;
            ssize_t n = read(fds[0], &byte, 1);
            int error = errno;
            signaller.join();
            std::exit(n == -1 && error == EINTR && cancelled() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// A cancel that came before the read, or comes while it waits: the read must
// not wait for input that may never come.
TEST(Cancel, EndsAReadThatWouldWaitForInput)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    char byte;
    Cancel before;
    before.now = true;
    errno = 0;
    EXPECT_EQ(kzproc::readUnlessCancelled(fds[0], &byte, 1, before.test()), -1);
    EXPECT_EQ(errno, EINTR);

    std::atomic<int> asked{0};
    errno = 0;
    EXPECT_EQ(kzproc::readUnlessCancelled(fds[0], &byte, 1, [&] { return ++asked > 2; }), -1);
    EXPECT_EQ(errno, EINTR);
    close(fds[0]);
    close(fds[1]);
}

TEST(Cancel, LeavesAReadAloneUntilThen)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "ab", 2), 2);
    char text[4] = {};
    Cancel never;
    EXPECT_EQ(kzproc::readUnlessCancelled(fds[0], text, sizeof text, never.test()), 2);
    EXPECT_STREQ(text, "ab");
    close(fds[1]);
    EXPECT_EQ(kzproc::readUnlessCancelled(fds[0], text, sizeof text, never.test()), 0);
    close(fds[0]);
}

}  // namespace
