// SPDX-License-Identifier: Apache-2.0
#include "background_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "unique_fd.h"

namespace kztest {

using kzproc::UniqueFd;

// Runs a program in the background with its standard streams redirected, so that a test can feed
// it, signal it and list its children meanwhile. The constructor forks and keeps the pid and,
// unless input comes from a file, the write end of a pipe. wait() polls until the child ends,
// reaps it and forgets the pid, after which sendSignal() does nothing. A child that was not reaped
// that way is killed and reaped by the destructor.
BackgroundProcess::BackgroundProcess(const BackgroundSpec& launch) : ownGroup_(launch.ownProcessGroup)
{
    // Holds for the whole test process: a write to a child that closed its input then fails with
    // EPIPE, which writeStdin() turns into an exception, instead of killing the test.
    signal(SIGPIPE, SIG_IGN);
    UniqueFd inFd;
    UniqueFd feed;
    if (!launch.stdinPath.empty()) {
        inFd.reset(open(launch.stdinPath.c_str(), O_RDONLY | O_CLOEXEC));
    } else {
        int inPipe[2];
        if (pipe2(inPipe, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        inFd.reset(inPipe[0]);
        feed.reset(inPipe[1]);
    }
    std::string outPath = launch.stdoutPath.empty() ? "/dev/null" : launch.stdoutPath;
    UniqueFd outFd(open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    UniqueFd errFd(open(scratch_.file("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!inFd || !outFd || !errFd)
        throw std::runtime_error("cannot open the standard streams of " + launch.program);

    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork");
    if (pid_ == 0)
        execChild(launch, inFd.get(), outFd.get(), errFd.get());
    if (launch.ownProcessGroup)
        setpgid(pid_, pid_);  // also here, so that the group exists before we signal it
    // From here closeStdin() has to close the pipe; the child sees no end of input before that.
    stdinFd_ = feed.release();
}

BackgroundProcess::~BackgroundProcess()
{
    closeStdin();
    if (pid_ > 0) {
        // A negative pid signals the whole process group, so descendants still in it end as well.
        kill(ownGroup_ ? -pid_ : pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

void BackgroundProcess::writeStdin(const std::string& data)
{
    size_t done = 0;
    while (stdinFd_ >= 0 && done < data.size()) {
        ssize_t n = write(stdinFd_, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error("write to standard input");
        done += static_cast<size_t>(n);
    }
}

void BackgroundProcess::closeStdin()
{
    if (stdinFd_ >= 0)
        close(stdinFd_);
    // Makes a second call harmless and lets writeStdin() return without writing.
    stdinFd_ = -1;
}

void BackgroundProcess::sendSignal(int signal)
{
    if (pid_ > 0)
        kill(pid_, signal);
}

std::vector<pid_t> BackgroundProcess::children() const
{
    std::vector<pid_t> pids;
    // Lists the children forked by the main thread, whose thread id equals the pid.
    std::string path = "/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/children";
    std::ifstream list(path);
    pid_t child;
    while (list >> child)
        pids.push_back(child);
    return pids;
}

bool BackgroundProcess::waitForChildren(size_t count, double seconds) const
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (children().size() < count) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool BackgroundProcess::wait(double seconds, ProcessResult* result)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    for (;;) {
        pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_)
            break;
        if (done < 0 && errno != EINTR)
            throw std::runtime_error("waitpid");
        // The pid stays set after a timeout, so the caller can wait again or leave the kill to the
        // destructor.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Once reaped, the number may be given to another process, so it must not be signalled again.
    pid_ = -1;
    recordEnd(status, result);
    result->out.clear();
    result->err = readFile(scratch_.file("stderr"));
    return true;
}

bool processExists(pid_t pid)
{
    // Signal 0 checks without sending; EPERM means the process exists but belongs to someone else.
    // A zombie still counts as existing.
    return kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace kztest
