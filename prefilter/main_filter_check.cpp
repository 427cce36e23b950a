#include "main_filter_program.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "trusted_file.h"

namespace {

int refuse(const char* path, const std::string& reason)
{
    std::fprintf(stderr, "ERROR: kzprefilter will not run the main filter %s: %s.\n", path, reason.c_str());
    return -1;
}

bool isThisProgram(int fd)
{
    struct stat st;
    struct stat self;
    int selfFd = open("/proc/self/exe", O_PATH | O_CLOEXEC);
    bool same = selfFd >= 0 && fstat(selfFd, &self) == 0 && fstat(fd, &st) == 0 && self.st_dev == st.st_dev
        && self.st_ino == st.st_ino;
    if (selfFd >= 0)
        close(selfFd);
    return same;
}

}  // namespace

int checkMainFilter(const char* path, MainFilter* program)
{
    program->path = path;
    program->fd = -1;
    program->error = 0;
    kzproc::TrustedFile file = kzproc::openTrustedFile(path);
    if (!file.refusal.empty())
        return refuse(path, file.refusal);
    if (file.fd < 0) {
        program->error = file.error;
        return 0;
    }
    if (isThisProgram(file.fd)) {
        close(file.fd);
        return refuse(path, "it is kzprefilter itself");
    }
    program->fd = file.fd;
    return 0;
}

void closeMainFilter(MainFilter* program)
{
    if (program->fd >= 0)
        close(program->fd);
    program->fd = -1;
}
