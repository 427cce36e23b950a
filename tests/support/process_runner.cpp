// SPDX-License-Identifier: Apache-2.0
#include "process_runner.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include "unique_fd.h"

namespace kztest {
namespace {

using kzproc::UniqueFd;

// Changes the calling process's own environment. execChild calls it after the fork, so the test
// program's variables stay as they were.
void applyEnvironment(const std::map<std::string, std::optional<std::string>>& env)
{
    for (const auto& [name, value] : env) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
}

// A pipe whose ends the caller owns; throws when none can be made.
void openPipe(UniqueFd* readEnd, UniqueFd* writeEnd)
{
    int fds[2];
    // Close-on-exec keeps these descriptors from leaking into a program that is executed.
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    readEnd->reset(fds[0]);
    writeEnd->reset(fds[1]);
}

}  // namespace

void execChild(const ChildLaunch& launch, int inFd, int outFd, int errFd)
{
    // Two zeros mean this process and its own id: the child becomes leader of a group numbered
    // like its pid, and signals to that group miss the test.
    if (launch.ownProcessGroup)
        setpgid(0, 0);
    // An ignored signal stays ignored across exec, and runProcess ignores SIGPIPE before it forks.
    // Without the reset the program would inherit that.
    signal(SIGPIPE, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    applyEnvironment(launch.env);
    if (!launch.workDir.empty() && chdir(launch.workDir.c_str()) != 0)
        _exit(126);
    // The duplicates do not carry the close-on-exec flag, so streams 0 to 2 survive the exec. The
    // originals are closed only afterwards, by the loop below.
    dup2(inFd, 0);
    dup2(outFd, 1);
    dup2(errFd, 2);
    for (int fd = 3; fd < 256; ++fd)
        close(fd);
    std::vector<char*> args;
    for (const auto& a : launch.argv)
        args.push_back(const_cast<char*>(a.c_str()));
    // execv finds the end of the vector by this null pointer. The other entries point into
    // launch.argv, so they are good only while launch lives.
    args.push_back(nullptr);
    execv(launch.program.c_str(), args.data());
    // Reached only when execv failed. _exit skips the exit handlers and stdio buffers copied from
    // the parent, which would otherwise run or be written twice.
    _exit(127);
}

void recordEnd(int waitStatus, ProcessResult* result)
{
    // An exit with status 3 gives true, 3 and 0; an end by SIGTERM gives false, -1 and 15.
    result->exited = WIFEXITED(waitStatus);
    result->exitStatus = result->exited ? WEXITSTATUS(waitStatus) : -1;
    result->termSignal = WIFSIGNALED(waitStatus) ? WTERMSIG(waitStatus) : 0;
}

// Feeds and drains the child in one poll loop, because handling one pipe at a time could leave
// both sides waiting on a full pipe. It returns once the pipes are closed and the child is reaped,
// with no time limit.
ProcessResult runProcess(const ProcessSpec& launch)
{
    // A child that stops reading must show up as a failed write here, not kill the test.
    signal(SIGPIPE, SIG_IGN);

    UniqueFd childIn, childOut, childErr;  // the child's ends
    UniqueFd writeIn, readOut, readErr;    // ours
    if (!launch.stdinPath.empty()) {
        childIn.reset(open(launch.stdinPath.c_str(), O_RDONLY | O_CLOEXEC));
        if (!childIn)
            throw std::runtime_error("cannot open " + launch.stdinPath);
    } else {
        openPipe(&childIn, &writeIn);
    }
    if (!launch.stdoutPath.empty()) {
        childOut.reset(open(launch.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (!childOut)
            throw std::runtime_error("cannot open " + launch.stdoutPath);
    } else {
        openPipe(&readOut, &childOut);
    }
    openPipe(&readErr, &childErr);

    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork");
    if (pid == 0)
        execChild(launch, childIn.get(), childOut.get(), childErr.get());
    // The parent must drop its copies of the child's ends: while it held a write end itself,
    // readOut and readErr would never report end of file.
    childIn.reset();
    childOut.reset();
    childErr.reset();

    ProcessResult result;
    size_t written = 0;
    if (launch.stdinData.empty())
        writeIn.reset();
    // POLLOUT promises only some room. A blocking write of a large input could stall here while
    // the child waits for its output to be read.
    if (writeIn)
        fcntl(writeIn.get(), F_SETFL, O_NONBLOCK);

    char buf[65536];
    while (writeIn || readOut || readErr) {
        pollfd fds[3];
        int n = 0;
        // Slots are packed afresh each round, and -1 marks a stream that is not polled. Once
        // writeIn is closed, readOut takes slot 0 and readErr slot 1.
        int iw = -1, io = -1, ie = -1;
        if (writeIn) {
            iw = n;
            fds[n++] = {writeIn.get(), POLLOUT, 0};
        }
        if (readOut) {
            io = n;
            fds[n++] = {readOut.get(), POLLIN, 0};
        }
        if (readErr) {
            ie = n;
            fds[n++] = {readErr.get(), POLLIN, 0};
        }
        if (poll(fds, static_cast<nfds_t>(n), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // Any event counts, hang-up and error included, so that the write or read itself reveals
        // the end of the pipe.
        if (iw >= 0 && fds[iw].revents) {
            ssize_t w = write(writeIn.get(), launch.stdinData.data() + written, launch.stdinData.size() - written);
            if (w > 0)
                written += static_cast<size_t>(w);
            // A lasting failure, such as EPIPE from a child that stopped reading, counts the rest
            // as written, so the next test closes the pipe.
            if (w < 0 && errno != EAGAIN && errno != EINTR)
                written = launch.stdinData.size();
            if (written == launch.stdinData.size())
                writeIn.reset();
        }
        if (io >= 0 && fds[io].revents) {
            // With closeStdoutAfter at 100 and 60 bytes held, at most 40 more are requested. The
            // pipe is closed on reaching the limit, so the subtraction cannot wrap.
            size_t want = sizeof buf;
            if (launch.closeStdoutAfter > 0)
                want = std::min(want, launch.closeStdoutAfter - result.out.size());
            ssize_t r = read(readOut.get(), buf, want);
            if (r > 0)
                result.out.append(buf, static_cast<size_t>(r));
            if (r == 0 || (r < 0 && errno != EINTR)
                || (launch.closeStdoutAfter > 0 && result.out.size() >= launch.closeStdoutAfter))
                readOut.reset();
        }
        if (ie >= 0 && fds[ie].revents) {
            ssize_t r = read(readErr.get(), buf, sizeof buf);
            if (r > 0)
                result.err.append(buf, static_cast<size_t>(r));
            if (r == 0 || (r < 0 && errno != EINTR))
                readErr.reset();
        }
    }

    int status = 0;
    // The child may outlive its output pipes, so this can still block. A wait interrupted by a
    // signal is repeated.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    recordEnd(status, &result);
    return result;
}

std::vector<std::string> splitLines(const std::string& text)
{
    // "a\n\nb\n" gives "a", "" and "b": an empty line is kept, but the final newline adds none,
    // and an empty text gives no lines.
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace kztest
