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

namespace kztest {
namespace {

void applyEnvironment(const std::map<std::string, std::optional<std::string>>& env)
{
    for (const auto& [name, value] : env) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
}

}  // namespace

void execChild(const ChildLaunch& launch, int inFd, int outFd, int errFd)
{
    if (launch.ownProcessGroup)
        setpgid(0, 0);
    signal(SIGPIPE, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    applyEnvironment(launch.env);
    if (!launch.workDir.empty() && chdir(launch.workDir.c_str()) != 0)
        _exit(126);
    dup2(inFd, 0);
    dup2(outFd, 1);
    dup2(errFd, 2);
    for (int fd = 3; fd < 256; ++fd)
        close(fd);
    std::vector<char*> args;
    for (const auto& a : launch.argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(launch.program.c_str(), args.data());
    _exit(127);
}

void recordEnd(int waitStatus, ProcessResult* result)
{
    result->exited = WIFEXITED(waitStatus);
    result->exitStatus = result->exited ? WEXITSTATUS(waitStatus) : -1;
    result->termSignal = WIFSIGNALED(waitStatus) ? WTERMSIG(waitStatus) : 0;
}

ProcessResult runProcess(const ProcessSpec& launch)
{
    // A child that stops reading must show up as a failed write here, not kill the test.
    signal(SIGPIPE, SIG_IGN);

    int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
    int inFd = -1, outFd = -1;
    if (!launch.stdinPath.empty()) {
        inFd = open(launch.stdinPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (inFd < 0)
            throw std::runtime_error("cannot open " + launch.stdinPath);
    } else if (pipe2(inPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe");
    }
    if (!launch.stdoutPath.empty()) {
        outFd = open(launch.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (outFd < 0)
            throw std::runtime_error("cannot open " + launch.stdoutPath);
    } else if (pipe2(outPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe");
    }
    if (pipe2(errPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");

    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork");
    if (pid == 0)
        execChild(launch, inFd >= 0 ? inFd : inPipe[0], outFd >= 0 ? outFd : outPipe[1], errPipe[1]);

    if (inFd >= 0)
        close(inFd);
    if (outFd >= 0)
        close(outFd);
    if (inPipe[0] >= 0)
        close(inPipe[0]);
    if (outPipe[1] >= 0)
        close(outPipe[1]);
    close(errPipe[1]);

    ProcessResult result;
    int writeFd = inPipe[1];
    int readOut = outPipe[0];
    int readErr = errPipe[0];
    size_t written = 0;
    if (writeFd >= 0 && launch.stdinData.empty()) {
        close(writeFd);
        writeFd = -1;
    }
    if (writeFd >= 0)
        fcntl(writeFd, F_SETFL, O_NONBLOCK);

    char buf[65536];
    while (writeFd >= 0 || readOut >= 0 || readErr >= 0) {
        pollfd fds[3];
        int n = 0;
        int iw = -1, io = -1, ie = -1;
        if (writeFd >= 0) {
            iw = n;
            fds[n++] = {writeFd, POLLOUT, 0};
        }
        if (readOut >= 0) {
            io = n;
            fds[n++] = {readOut, POLLIN, 0};
        }
        if (readErr >= 0) {
            ie = n;
            fds[n++] = {readErr, POLLIN, 0};
        }
        if (poll(fds, static_cast<nfds_t>(n), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (iw >= 0 && fds[iw].revents) {
            ssize_t w = write(writeFd, launch.stdinData.data() + written, launch.stdinData.size() - written);
            if (w > 0)
                written += static_cast<size_t>(w);
            if (w < 0 && errno != EAGAIN && errno != EINTR)
                written = launch.stdinData.size();
            if (written == launch.stdinData.size()) {
                close(writeFd);
                writeFd = -1;
            }
        }
        if (io >= 0 && fds[io].revents) {
            size_t want = sizeof buf;
            if (launch.closeStdoutAfter > 0)
                want = std::min(want, launch.closeStdoutAfter - result.out.size());
            ssize_t r = read(readOut, buf, want);
            if (r > 0)
                result.out.append(buf, static_cast<size_t>(r));
            if (r == 0 || (r < 0 && errno != EINTR)
                || (launch.closeStdoutAfter > 0 && result.out.size() >= launch.closeStdoutAfter)) {
                close(readOut);
                readOut = -1;
            }
        }
        if (ie >= 0 && fds[ie].revents) {
            ssize_t r = read(readErr, buf, sizeof buf);
            if (r > 0)
                result.err.append(buf, static_cast<size_t>(r));
            if (r == 0 || (r < 0 && errno != EINTR)) {
                close(readErr);
                readErr = -1;
            }
        }
    }

    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    recordEnd(status, &result);
    return result;
}

std::vector<std::string> splitLines(const std::string& text)
{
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
