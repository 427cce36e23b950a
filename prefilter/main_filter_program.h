// SPDX-License-Identifier: Apache-2.0
// The main filter as a program: checked by the rule the scheduler applies to
// its own filters, then run by its path as the scheduler runs its filters.
// Once the file, its interpreter and every folder on their way belong to
// root or to us and no one else may write them, only root and we could swap
// the file between the check and the exec: the rule itself closes that race.
#pragma once

#include "cancel.h"
#include "kzsettings.h"

struct MainFilter {
    const char* path;  // as the PPD names it
    int error;         // when not 0, the path names no file: the errno, reported as a failed exec
};

// Checks the program. It may run when it is a regular file owned by root or
// by the user we run as, neither setuid nor setgid nor writable by group or
// others, named by an absolute path without "..", and when every folder on
// the way, symbolic links followed, is owned by root or by us and writable
// by no one else (a sticky folder such as /tmp may be, when the entry in it
// is owned by root or by us). It must not be this program itself. When it
// is a "#!" script, its interpreter must pass the same rule, and when that
// is env, the program env finds on our PATH too. A path that names no file
// is left for the run to report. Returns 0, or -1 with a message to log when
// the program may not run.
int checkMainFilter(const char* path, MainFilter* program, const KzLog* log);

// Runs the checked program by its path as a child with the path as argv[0],
// argv[1] to argv[4] as received, options and the spool file path, and waits
// for it; once cancelled() says so, the program is stopped (SIGTERM, SIGKILL
// a second later), wherever its process group. Returns 0 when it exits with
// status 0, 1 when it fails, is killed, cannot run, cannot be waited for or the
// job is cancelled, and -1 when no child process can be created.
int runMainFilter(const MainFilter& program, char* const argv[], const char* options, const char* spoolPath,
    const kzproc::CancelTest& cancelled, const KzLog* log);
