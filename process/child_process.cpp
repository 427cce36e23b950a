// SPDX-License-Identifier: Apache-2.0
#include "child_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sandbox.h"
#include "seccomp_filter.h"
#include "unique_fd.h"

extern char** environ;

namespace kzproc {

namespace {

// The vectors a child hands to exec, built before the fork: after it the
// child may only make async-signal-safe calls.
struct ExecVectors {
    std::vector<char*> argv;
    std::vector<char*> envp;
    std::vector<sock_filter> seccomp;  // for a sandbox: the filter that lets exactly this exec through
};

bool overridden(const char* entry, const std::vector<std::string>& setEnv)
{
    for (const std::string& assignment : setEnv) {
        size_t nameEnd = assignment.find('=');
        if (nameEnd != std::string::npos && std::strncmp(entry, assignment.c_str(), nameEnd + 1) == 0)
            return true;
    }
    return false;
}

ExecVectors execVectors(const ChildSpec& launch)
{
    ExecVectors vectors;
    for (const std::string& arg : launch.args)
        vectors.argv.push_back(const_cast<char*>(arg.c_str()));
    vectors.argv.push_back(nullptr);
    for (char** entry = environ; entry && *entry; ++entry)
        if (!overridden(*entry, launch.setEnv))
            vectors.envp.push_back(*entry);
    for (const std::string& assignment : launch.setEnv)
        vectors.envp.push_back(const_cast<char*>(assignment.c_str()));
    vectors.envp.push_back(nullptr);
    return vectors;
}

bool connect(int fd, int target)
{
    if (fd < 0)
        return true;
    if (fd == target)
        return fcntl(fd, F_SETFD, 0) == 0;  // keep it open across the exec
    return dup2(fd, target) >= 0;
}

// A freshly started filter expects the default reaction to these; our
// handlers are gone with the exec anyway, but an ignored signal would stay
// ignored and a blocked one blocked.
void restoreSignals(bool sandboxed)
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGCHLD})
        sigaction(signal, &action, nullptr);
    if (sandboxed)
        for (int signal : {SIGXCPU, SIGXFSZ})
            sigaction(signal, &action, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Whatever this process has open beyond standard error (the scheduler's back
// and side channels, a server's sockets and state file, our own pipes) closes
// at the exec. Marked rather than closed, so that the report pipe and the
// program's descriptor still work until then.
void closeOthersOnExec()
{
    if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    // Kernels before 5.11: one descriptor at a time, up to the highest possible.
    struct rlimit files;
    rlim_t highest = getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY ? files.rlim_cur : 65536;
    for (rlim_t fd = 3; fd < highest; ++fd)
        (void)fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
}

// In the child. A failure is sent to the parent as the errno on `report`,
// which closes by itself when the exec succeeds.
[[noreturn]] void runChild(const ChildSpec& launch, ExecVectors& vectors, int report)
{
    int error = 0;
    closeOthersOnExec();
    if (!connect(launch.stdinFd, STDIN_FILENO) || !connect(launch.stdoutFd, STDOUT_FILENO)
        || !connect(launch.stderrFd, STDERR_FILENO)) {
        error = errno;
    } else {
        restoreSignals(launch.sandbox != nullptr);
        if (launch.sandbox) {
            // Last before the exec, which the filter lets through by its exact pointers.
            error = enterSandbox(*launch.sandbox, vectors.seccomp);
            if (error == 0)
                execve(launch.program.c_str(), vectors.argv.data(), vectors.envp.data());
        } else if (launch.programFd >= 0) {
            // Open across the exec: a "#!" script is read by its interpreter through /dev/fd.
            fcntl(launch.programFd, F_SETFD, 0);
            fexecve(launch.programFd, vectors.argv.data(), vectors.envp.data());
        } else {
            execve(launch.program.c_str(), vectors.argv.data(), vectors.envp.data());
        }
        if (error == 0)
            error = errno;
    }
    while (write(report, &error, sizeof error) < 0 && errno == EINTR) { }
    _exit(127);
}

// The errno a failed child sent, or 0 once the pipe closed on a successful exec.
int readExecError(int report)
{
    int error = 0;
    ssize_t n;
    while ((n = read(report, &error, sizeof error)) < 0 && errno == EINTR) { }
    return n == static_cast<ssize_t>(sizeof error) ? error : 0;
}

}  // namespace

ChildStart startChild(const ChildSpec& launch)
{
    ChildStart start;
    ExecVectors vectors = execVectors(launch);
    if (launch.sandbox && launch.programFd >= 0) {
        start.forkError = EINVAL;
        return start;
    }
    if (launch.sandbox && launch.sandbox->seccompAvailable()
        && !compileSeccompFilter(launch.program.c_str(), vectors.argv.data(), &vectors.seccomp)) {
        start.forkError = errno;
        return start;
    }
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        start.forkError = errno;
        return start;
    }
    UniqueFd reportRead(report[0]);
    UniqueFd reportWrite(report[1]);
    pid_t pid = fork();
    if (pid == 0)
        runChild(launch, vectors, reportWrite.get());
    if (pid < 0) {
        start.forkError = errno;
        return start;
    }
    // Only the child's copy is left: the read ends at its exec.
    reportWrite.reset();
    start.execError = readExecError(reportRead.get());
    if (start.execError != 0) {
        // It ended at the failed exec: reaped at once.
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
    } else {
        start.pid = pid;
    }
    return start;
}

int openChildPipe(int fds[2], int bytes)
{
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    if (bytes > 0)
        (void)fcntl(fds[1], F_SETPIPE_SZ, bytes);
    return 0;
}

}  // namespace kzproc
