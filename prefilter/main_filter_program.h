// The main filter as a program: checked once by the rule the scheduler
// applies to its own filters, and the very file that was checked is the one
// that runs, however its path changes meanwhile.
#pragma once

struct MainFilter {
    const char* path;  // as the PPD names it
    int fd;            // the checked file, open until closeMainFilter; -1 when the path names no file
    int error;         // then the errno of opening it, reported as a failed exec
};

// Opens and checks the program. It may run when it is a regular file owned
// by root or by the user we run as, neither setuid nor setgid nor writable by
// group or others, named by an absolute path without "..", and when every
// folder on the way, symbolic links followed, is owned by root or by us and
// writable by no one else (a sticky folder such as /tmp may be, when the
// entry in it is owned by root or by us). It must not be this program
// itself. A path that names no file is left for the run to report. Returns
// 0, or -1 with a message when the program may not run.
int checkMainFilter(const char* path, MainFilter* program);

void closeMainFilter(MainFilter* program);

// Runs the checked program as a child with argv[0] to argv[4] as received,
// options and the spool file path, and waits for it. Returns 0 when it exits
// with status 0, 1 when it fails, is killed, cannot run or cannot be waited
// for, and -1 when no child process can be created.
int runMainFilter(const MainFilter& program, char* const argv[], const char* options, const char* spoolPath);
