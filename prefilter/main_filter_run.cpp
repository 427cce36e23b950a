// SPDX-License-Identifier: Apache-2.0
#include "main_filter_program.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/wait.h>

#include "cancel.h"
#include "child_process.h"

namespace {

int reportExecFailure(const char* path, int error)
{
    std::fprintf(stderr, "ERROR: kzprefilter can not exec filter %s.(errno = %d.)\n", path, error);
    return 1;
}

}  // namespace

int runMainFilter(const MainFilter& program, char* const argv[], const char* options, const char* spoolPath)
{
    // Nothing runs that was not checked: a file that appeared since is not run.
    if (program.error != 0)
        return reportExecFailure(program.path, program.error);

    // As the scheduler runs a filter: by its path, the path as argv[0], so a
    // script finds itself in $0.
    kzproc::ChildSpec launch;
    launch.program = program.path;
    launch.args = {program.path, argv[1], argv[2], argv[3], argv[4], options, spoolPath};
    kzproc::ChildStart start = kzproc::startChild(launch);
    if (start.cancelled)
        return 1;
    if (start.forkError != 0) {
        std::fprintf(stderr, "ERROR: kzprefilter can not start the main filter %s: %s.\n", program.path,
            std::strerror(start.forkError));
        return -1;
    }
    if (start.execError != 0)
        return reportExecFailure(program.path, start.execError);

    int status = 0;
    if (kzproc::waitChild(start.pid, &status) != 0) {
        std::fprintf(stderr, "ERROR: kzprefilter can not wait for the main filter %s: %s.\n", program.path,
            std::strerror(errno));
        return 1;
    }
    if (kzproc::jobCancelled())
        return 1;
    // A main filter that was killed could not say why: the scheduler would show no reason.
    if (WIFSIGNALED(status))
        std::fprintf(stderr, "ERROR: kzprefilter: the main filter %s was killed by signal %d (%s).\n", program.path,
            WTERMSIG(status), strsignal(WTERMSIG(status)));
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
