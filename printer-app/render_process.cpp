// SPDX-License-Identifier: Apache-2.0
#include "render_process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "child_process.h"
#include "renderer_sandbox.h"

namespace kzapp {
namespace {

// Enough for Ghostscript's error report and its stack; the rest is dropped.
constexpr size_t kMessagesKept = 16 * 1024;
// How often a wait looks at the job's cancel and the clock.
constexpr int kPollMilliseconds = 100;

// Reads what the messages pipe holds without blocking; false at its end.
bool drainMessages(RenderProcess* process)
{
    // Loops until the pipe is empty, which needs the non-blocking mode startRender sets: on a
    // blocking pipe the last read would hang.
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(process->messages, buffer, sizeof buffer);
        if (n > 0) {
            // With 16,000 bytes kept there is room for 384 more, so a read of 4,096 adds 384. Once
            // full, the pipe is still read and the bytes dropped, as a child writing to a full
            // pipe would stall.
            const size_t room = kMessagesKept - std::min(kMessagesKept, process->said.size());
            process->said.append(buffer, std::min(room, static_cast<size_t>(n)));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return true;
        close(process->messages);
        // poll skips negative descriptors, so the ended pipe no longer wakes waitFor.
        process->messages = -1;
        return false;
    }
}

RenderWait stopReason(const RenderProcess& process)
{
    // Ready here means no reason to stop. Cancel is looked at before the clock, so a job both
    // cancelled and late counts as cancelled; without a job only the deadline applies.
    if (process.job && papplJobIsCanceled(process.job))
        return RenderWait::Cancelled;
    if (std::chrono::steady_clock::now() >= process.deadline)
        return RenderWait::TimedOut;
    return RenderWait::Ready;
}

// Polls the pipes until the pages pipe is readable (or wantPages is false
// and the messages pipe has ended), keeping the messages as they come.
RenderWait waitFor(RenderProcess* process, bool wantPages)
{
    for (;;) {
        const RenderWait reason = stopReason(*process);
        if (reason != RenderWait::Ready)
            return reason;
        // A descriptor of -1 keeps its slot but is ignored, so fds[0] is the messages pipe and
        // fds[1] the pages pipe in either mode.
        pollfd fds[2] = {{process->messages, POLLIN, 0}, {wantPages ? process->pages : -1, POLLIN, 0}};
        if (process->messages < 0 && !wantPages)
            return RenderWait::Ready;
        const int n = poll(fds, 2, kPollMilliseconds);
        if (n < 0 && errno != EINTR)
            return RenderWait::Ready;  // the read that follows reports the failure
        if (n <= 0)
            continue;
        // Tests for any event, not just POLLIN, because a pipe whose writer has gone may report
        // only a hang-up. Messages are drained first, so they are kept even when the pages are
        // ready in the same round.
        if (fds[0].revents)
            drainMessages(process);
        if (wantPages && fds[1].revents)
            return RenderWait::Ready;
    }
}

void closeFd(int* fd)
{
    if (*fd >= 0) {
        close(*fd);
        *fd = -1;
    }
}

}  // namespace

bool makeScratchFolder(std::string* path, std::string* why)
{
    // mkdtemp replaces the six X in place, so the string must be writable and holds the real path
    // afterwards.
    std::string pattern = std::string(papplGetTempDir()) + "/kz-printer-app-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        *why = "cannot create a private folder for the job: " + std::string(std::strerror(errno));
        return false;
    }
    *path = pattern;
    return true;
}

void removeScratchFolder(const std::string& path)
{
    // An empty path means no folder was made.
    if (path.empty())
        return;
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir)) {
            // The names are removed relative to the open folder, and a symbolic link is removed
            // itself, not what it points to.
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                unlinkat(dirfd(dir), entry->d_name, 0);
        }
        closedir(dir);
    }
    rmdir(path.c_str());
}

kzproc::SandboxPolicy renderPolicy(
    const std::vector<std::string>& args, const std::string& scratch, std::vector<std::string>* notes)
{
    kzproc::RendererJob job{args[0], scratch, {}};
    // args must hold at least the program in args[0]. A missing "-f", or one with nothing after
    // it, leaves the sandbox without an input file.
    auto input = std::find(args.begin(), args.end(), "-f");
    if (input != args.end() && input + 1 != args.end())
        job.inputFiles.push_back(*(input + 1));
    return kzproc::rendererPolicy(job, notes);
}

kzproc::ChildSpec renderLaunch(const std::vector<std::string>& args, const std::string& scratch,
    const kzproc::Sandbox& sandbox, int input, int pages, int messages)
{
    // The launch holds a pointer to sandbox, so the sandbox must live until the child is started.
    // The environment is given whole, and nothing from the application's own is added here.
    kzproc::ChildSpec launch{args[0], -1, args, input, pages, messages,
        {"PATH=/usr/bin:/bin", "HOME=" + scratch, "TMPDIR=" + scratch, "LC_ALL=C"}, &sandbox};
    return launch;
}

bool startRender(const std::vector<std::string>& args, const std::string& scratch, pappl_job_t* job, int seconds,
    RenderProcess* process, std::string* why)
{
    process->notes.clear();
    kzproc::Sandbox sandbox(renderPolicy(args, scratch, &process->notes));
    process->notes.insert(process->notes.end(), sandbox.missingLayers().begin(), sandbox.missingLayers().end());
    int pipeFds[2];
    int messageFds[2];
    if (kzproc::openChildPipe(pipeFds) != 0) {
        *why = "cannot create a pipe: " + std::string(std::strerror(errno));
        return false;
    }
    if (kzproc::openChildPipe(messageFds) != 0) {
        *why = "cannot create a pipe: " + std::string(std::strerror(errno));
        close(pipeFds[0]);
        close(pipeFds[1]);
        return false;
    }
    int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    kzproc::ChildStart start;
    if (input >= 0) {
        start = kzproc::startChild(renderLaunch(args, scratch, sandbox, input, pipeFds[1], messageFds[1]));
    } else {
        // A failed open takes the same way out as a failed fork, with its errno as the reason.
        start.forkError = errno;
    }
    // The child has its own copies by now. If the write ends stayed open here, neither pipe would
    // ever come to its end and the waits would last until the deadline.
    for (int fd : {input, messageFds[1], pipeFds[1]})
        if (fd >= 0)
            close(fd);
    if (start.pid <= 0) {
        close(pipeFds[0]);
        close(messageFds[0]);
        // The exec error is preferred; ECANCELED stands in when neither error is set.
        const int error = start.execError ? start.execError : start.forkError;
        *why = "cannot run " + args[0] + ": " + std::strerror(error ? error : ECANCELED);
        return false;
    }
    // Only this side's read ends wait without blocking; the child's are as given.
    fcntl(messageFds[0], F_SETFL, fcntl(messageFds[0], F_GETFL) | O_NONBLOCK);
    process->pid = start.pid;
    process->pages = pipeFds[0];
    process->messages = messageFds[0];
    process->job = job;
    process->deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    return true;
}

RenderWait waitForPages(RenderProcess* process)
{
    return waitFor(process, true);
}

RenderWait readPages(RenderProcess* process, unsigned char* bytes, size_t length, bool* ended)
{
    *ended = false;
    size_t got = 0;
    while (got < length) {
        // Waits before each read, as the pages pipe blocks. With length 1000 and a first read of
        // 600, the next asks for 400 at offset 600.
        const RenderWait reason = waitFor(process, true);
        if (reason != RenderWait::Ready)
            return reason;
        const ssize_t n = read(process->pages, bytes + got, length - got);
        if (n > 0) {
            // A read failure other than an interruption counts as the end too. The bytes got so
            // far stay in the buffer, but their number is not returned.
            got += static_cast<size_t>(n);
        } else if (n == 0 || errno != EINTR) {
            *ended = true;
            return RenderWait::Ready;
        }
    }
    return RenderWait::Ready;
}

int finishRender(RenderProcess* process, bool stop)
{
    // Closed before the wait: a child still writing pages then gets a broken pipe and does not
    // stall on a full one.
    closeFd(&process->pages);
    // Waits for the messages to end, which also collects the last of them. A cancel or the
    // deadline turns this into a forced stop.
    if (process->pid > 0 && !stop && process->messages >= 0)
        stop = waitFor(process, false) != RenderWait::Ready;
    closeFd(&process->messages);
    int status = 0;
    // No child was started, or it was reaped before: the status is 0.
    if (process->pid <= 0)
        return status;
    if (stop) {
        kill(process->pid, SIGTERM);
        // A second for it to go; Ghostscript busy in a loop of the document's
        // may not look at SIGTERM before then. Only looked at here: waitChild
        // reaps it and gives up its place among the running children, without
        // which every later Ghostscript is refused once the places are used up.
        bool ended = false;
        // 20 looks 50 ms apart make the second.
        for (int tick = 0; tick < 20 && !ended; ++tick) {
            // With WNOHANG, waitid also returns 0 while the child runs, so the zeroed si_pid tells
            // the two cases apart. WNOWAIT leaves an ended child unreaped, which keeps its pid
            // from being reused before SIGKILL.
            siginfo_t info{};
            ended = waitid(P_PID, static_cast<id_t>(process->pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0
                && info.si_pid == process->pid;
            if (!ended)
                usleep(50 * 1000);
        }
        if (!ended)
            kill(process->pid, SIGKILL);
    }
    kzproc::waitChild(process->pid, &status);
    // A second call then finds no child and signals nobody.
    process->pid = -1;
    return status;
}

std::string firstRenderMessage(const RenderProcess& process)
{
    // Without a newline the whole text is the line.
    const std::string line = process.said.substr(0, process.said.find('\n'));
    std::string clean;
    // Other bytes become a question mark, so the text cannot bring control characters into a log.
    // The cast keeps bytes above 0x7f from comparing as negative.
    for (char c : line)
        clean += (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f) ? c : '?';
    return clean.substr(0, 200);
}

}  // namespace kzapp
