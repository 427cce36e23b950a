// The printer's main filter: the program that the PPD names under
// *KVMainFilter, and the child process that runs it on the spool file.
#pragma once

#include <cstddef>
#include <cstdio>

// Reads the PPD text for the first line that begins with "*KVMainFilter" and
// leaves the quoted text of that line in path (empty when the line holds no
// double quote). Returns 0 for a matching line; -1, with a message, when the
// PPD has none.
int findMainFilter(FILE* ppd, char* path, size_t pathSize);

// The rule the scheduler applies to its own filters: a program that exists
// must be a regular file owned by root or by the user we run as, and not
// writable by group or others. A path that names no file is left to the exec
// to report. Returns 0 when the program may run; -1, with a message, otherwise.
int checkMainFilter(const char* path);

// Runs path as a child with argv[0] to argv[4] as received, options and the
// spool file path, and waits for it. Returns 0 when it exits with status 0,
// 1 when it fails, is killed or cannot be waited for, and -1 when no child
// process can be created.
int runMainFilter(const char* path, char* const argv[], const char* options, const char* spoolPath);
