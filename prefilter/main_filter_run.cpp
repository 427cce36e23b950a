#include "main_filter.h"

#include "cancel.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

int checkMainFilter(const char* path)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return 0;
    bool trustedOwner = st.st_uid == 0 || st.st_uid == geteuid();
    if (S_ISREG(st.st_mode) && trustedOwner && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0)
        return 0;
    std::fprintf(stderr,
        "ERROR: kzprefilter will not run the main filter %s: it must be a regular file "
        "owned by root or by the filter's user and not writable by group or others.\n",
        path);
    return -1;
}

namespace {

[[noreturn]] void execMainFilter(const char* path, char* const argv[], const char* options, const char* spoolPath)
{
    // Ignored signals would stay ignored across the exec, and a blocked one
    // blocked; a cancel held while forking reaches the main filter now.
    std::signal(SIGPIPE, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    releaseCancel();
    char* const args[] = {
        argv[0], argv[1], argv[2], argv[3], argv[4], const_cast<char*>(options), const_cast<char*>(spoolPath), nullptr};
    execv(path, args);
    int error = errno;
    std::fprintf(stderr, "ERROR: kzprefilter can not exec filter %s.(errno = %d.)\n", path, error);
    _exit(error);
}

}  // namespace

int runMainFilter(const char* path, char* const argv[], const char* options, const char* spoolPath)
{
    int status = 0;
    holdCancel();
    if (jobCancelled()) {
        releaseCancel();
        return 1;
    }
    pid_t child = fork();
    if (child < 0) {
        releaseCancel();
        std::fprintf(stderr, "ERROR: kzprefilter can not start the main filter %s: %s.\n", path, std::strerror(errno));
        return -1;
    }
    if (child == 0)
        execMainFilter(path, argv, options, spoolPath);
    setCancelTarget(child);
    releaseCancel();

    // Learn that it ended before reaping it, so that a cancel never signals
    // a process id that was reaped and may be in use again.
    siginfo_t info;
    while (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) { }
    holdCancel();
    setCancelTarget(0);
    pid_t reaped;
    while ((reaped = waitpid(child, &status, 0)) < 0 && errno == EINTR) { }
    releaseCancel();
    if (reaped < 0) {
        std::fprintf(
            stderr, "ERROR: kzprefilter can not wait for the main filter %s: %s.\n", path, std::strerror(errno));
        return 1;
    }
    if (jobCancelled())
        return 1;
    // A main filter that was killed could not say why: the scheduler would show no reason.
    if (WIFSIGNALED(status))
        std::fprintf(stderr, "ERROR: kzprefilter: the main filter %s was killed by signal %d (%s).\n", path,
            WTERMSIG(status), strsignal(WTERMSIG(status)));
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
