// SPDX-License-Identifier: Apache-2.0
#include "main_filter_program.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/wait.h>

#include "child.h"
#include "child_process.h"
#include "log_escape.h"

namespace {

int reportExecFailure(const std::string& path, int error, const KzLog* log)
{
    kzLogf(log, KZ_LOG_ERROR, "kzprefilter can not exec filter %s.(errno = %d.)", path.c_str(), error);
    return 1;
}

}  // namespace

int runMainFilter(const MainFilter& program, char* const argv[], const char* options, const char* spoolPath,
    const kzproc::CancelTest& cancelled, const KzLog* log)
{
    // The PPD's text: shown escaped, never as it stands.
    const std::string shown = kzsettings::logEscape(program.path);
    // Nothing runs that was not checked: a file that appeared since is not run.
    if (program.error != 0)
        return reportExecFailure(shown, program.error, log);
    if (cancelled && cancelled())
        return 1;

    // As the scheduler runs a filter: by its path, the path as argv[0], so a
    // script finds itself in $0.
    kzproc::ChildSpec launch;
    launch.program = program.path;
    launch.args = {program.path, argv[1], argv[2], argv[3], argv[4], options, spoolPath};
    kzproc::ChildStart start = kzproc::startChild(launch);
    if (start.forkError != 0) {
        kzLogf(log, KZ_LOG_ERROR, "kzprefilter can not start the main filter %s: %s.", shown.c_str(),
            std::strerror(start.forkError));
        return -1;
    }
    if (start.execError != 0)
        return reportExecFailure(shown, start.execError, log);

    kzproc::Child child(start.pid);
    int status = child.wait(cancelled);
    if (status == -1) {
        kzLogf(log, KZ_LOG_ERROR, "kzprefilter can not wait for the main filter %s: %s.", shown.c_str(),
            std::strerror(errno));
        return 1;
    }
    if (cancelled && cancelled())
        return 1;
    // A main filter that was killed could not say why: the scheduler would show no reason.
    if (WIFSIGNALED(status))
        kzLogf(log, KZ_LOG_ERROR, "kzprefilter: the main filter %s was killed by signal %d (%s).", shown.c_str(),
            WTERMSIG(status), strsignal(WTERMSIG(status)));
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
