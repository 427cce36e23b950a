// SPDX-License-Identifier: Apache-2.0
// A stand-in main filter: records what it was started with into the folder
// named by KZ_RECORD_DIR, then ends as KZ_RECORD_EXIT or KZ_RECORD_SIGNAL say.
//   argv      its argument vector, each argument followed by a NUL
//   spool     a copy of the file named by its last argument
//   ignored   the signal numbers it started with ignored, one a line
//   blocked   the signal numbers it started with blocked, one a line
//   fds       the descriptors it started with, one number a line

#include <dirent.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

int main(int argc, char* argv[])
{
    const char* dir = std::getenv("KZ_RECORD_DIR");
    if (!dir)
        return 99;
    std::string base(dir);

    // Before it opens anything of its own; the listing's own descriptor left out.
    std::string fds;
    if (DIR* open = opendir("/proc/self/fd")) {
        while (const dirent* entry = readdir(open))
            if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != dirfd(open))
                fds += std::string(entry->d_name) + "\n";
        closedir(open);
    }
    std::ofstream(base + "/fds") << fds;

    std::ofstream args(base + "/argv", std::ios::binary);
    for (int i = 0; i < argc; ++i)
        args << argv[i] << '\0';
    args.close();

    std::ifstream spool(argv[argc - 1], std::ios::binary);
    std::ofstream copy(base + "/spool", std::ios::binary);
    if (spool)
        copy << spool.rdbuf();
    copy.close();

    std::ofstream ignored(base + "/ignored");
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction action;
        if (sigaction(sig, nullptr, &action) == 0 && action.sa_handler == SIG_IGN)
            ignored << sig << '\n';
    }
    ignored.close();

    sigset_t mask;
    sigprocmask(SIG_BLOCK, nullptr, &mask);
    std::ofstream blocked(base + "/blocked");
    for (int sig = 1; sig < NSIG; ++sig)
        if (sigismember(&mask, sig) == 1)
            blocked << sig << '\n';
    blocked.close();

    if (const char* sig = std::getenv("KZ_RECORD_SIGNAL")) {
        std::signal(std::atoi(sig), SIG_DFL);
        raise(std::atoi(sig));
    }
    const char* status = std::getenv("KZ_RECORD_EXIT");
    return status ? std::atoi(status) : 0;
}
