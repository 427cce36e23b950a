#include "pipeline.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kzmain {

namespace {

// Process ids of the running children, 0 once reaped; read by the handler.
volatile sig_atomic_t renderPid = 0;
volatile sig_atomic_t rasterPid = 0;
volatile sig_atomic_t cancelled = 0;

void onTerminate(int)
{
    cancelled = 1;
    // kill() is async-signal-safe; the children may sit in another process
    // group than the one the scheduler signalled.
    if (renderPid > 0)
        kill(renderPid, SIGTERM);
    if (rasterPid > 0)
        kill(rasterPid, SIGTERM);
}

void blockTerminate(bool block)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigprocmask(block ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

std::vector<char*> argumentVector(const Command& command)
{
    std::vector<char*> argv;
    argv.reserve(command.args.size() + 1);
    for (const std::string& arg : command.args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// In the child: the given descriptor becomes stdin or stdout, the signals are
// as a freshly started filter expects them, then the program replaces us.
[[noreturn]] void execChild(const Command& command, std::vector<char*>& argv, int fd, int target)
{
    if (dup2(fd, target) < 0) {
        std::fprintf(
            stderr, "ERROR: cannot connect %s to the pipe: %s\n", command.program.c_str(), std::strerror(errno));
        _exit(127);
    }
    signal(SIGTERM, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    blockTerminate(false);
    execv(command.program.c_str(), argv.data());
    std::fprintf(stderr, "ERROR: cannot run %s: %s\n", command.program.c_str(), std::strerror(errno));
    _exit(127);
}

pid_t startChild(const Command& command, int fd, int target)
{
    std::vector<char*> argv = argumentVector(command);
    pid_t pid = fork();
    if (pid == 0)
        execChild(command, argv, fd, target);
    if (pid < 0)
        std::fprintf(stderr, "ERROR: cannot start %s: %s\n", command.program.c_str(), std::strerror(errno));
    return pid;
}

// Reaps one child, learning which before reaping it, so that the handler
// never signals a process id that has been reaped and may be reused.
void reapOne(PipelineEnd* end)
{
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    while (waitid(P_ALL, 0, &info, WEXITED | WNOWAIT) < 0) {
        if (errno != EINTR) {
            renderPid = 0;
            rasterPid = 0;
            return;
        }
    }
    blockTerminate(true);
    int* status = nullptr;
    if (info.si_pid == renderPid) {
        renderPid = 0;
        status = &end->renderStatus;
    } else if (info.si_pid == rasterPid) {
        rasterPid = 0;
        status = &end->rasterStatus;
    }
    int ignored = 0;
    waitpid(info.si_pid, status ? status : &ignored, 0);
    blockTerminate(false);
}

// Ghostscript writes each page as one long run of small writes: a pipe of
// 1 MiB instead of 64 KiB lets it run ahead of the raster filter with far
// fewer wake-ups. The kernel may refuse (pipe-max-size, the user's pipe
// quota); the default pipe then only costs speed.
void enlargePipe(int fd)
{
    constexpr int pipeBytes = 1 << 20;
    (void)fcntl(fd, F_SETPIPE_SZ, pipeBytes);
}

}  // namespace

void installCancelHandler()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
}

int runPipeline(const Command& render, const Command& raster, PipelineEnd* end)
{
    int pages[2];
    if (pipe2(pages, O_CLOEXEC) < 0) {
        std::fprintf(stderr, "ERROR: cannot create a pipe: %s\n", std::strerror(errno));
        return -1;
    }
    enlargePipe(pages[1]);

    // A cancel that arrives while the children start is handled once their
    // ids are known.
    blockTerminate(true);
    pid_t renderChild = -1;
    pid_t rasterChild = -1;
    if (!cancelled) {
        renderChild = startChild(render, pages[1], STDOUT_FILENO);
        if (renderChild > 0)
            rasterChild = startChild(raster, pages[0], STDIN_FILENO);
    }
    close(pages[0]);
    close(pages[1]);
    renderPid = renderChild > 0 ? renderChild : 0;
    rasterPid = rasterChild > 0 ? rasterChild : 0;
    bool started = renderChild > 0 && rasterChild > 0;
    if (!started && renderChild > 0)
        kill(renderChild, SIGTERM);
    blockTerminate(false);

    while (renderPid > 0 || rasterPid > 0)
        reapOne(end);
    end->cancelled = cancelled != 0;
    return started || end->cancelled ? 0 : -1;
}

}  // namespace kzmain
