#include "main_filter_program.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kMaxLinks = 40;  // the kernel's own limit for one path
constexpr char kFileRule[] = "it must be a regular file owned by root or by the filter's user "
                             "and not writable by group or others";

int refuse(const char* path, const std::string& reason)
{
    std::fprintf(stderr, "ERROR: kzprefilter will not run the main filter %s: %s.\n", path, reason.c_str());
    return -1;
}

int refuseFolder(const char* path, const std::string& folder)
{
    return refuse(path,
        "the folder " + folder
            + " on its way must be owned by root or by the filter's user "
              "and not writable by group or others");
}

bool trustedOwner(uid_t uid)
{
    return uid == 0 || uid == geteuid();
}

bool othersMayWrite(const struct stat& st)
{
    return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

bool sticky(const struct stat& st)
{
    return (st.st_mode & S_ISVTX) != 0;
}

// Whether no one but root and us can change which file a name in the folder finds.
bool folderGuards(const struct stat& folder, const struct stat& entry)
{
    if (!trustedOwner(folder.st_uid))
        return false;
    // In a sticky folder only an entry's owner may rename or remove it.
    return !othersMayWrite(folder) || (sticky(folder) && trustedOwner(entry.st_uid));
}

bool holdsDotDot(const char* path)
{
    for (const char* at = path; (at = std::strstr(at, "..")) != nullptr; at += 2) {
        bool starts = at == path || at[-1] == '/';
        bool ends = at[2] == '\0' || at[2] == '/';
        if (starts && ends)
            return true;
    }
    return false;
}

// Takes the first component off a path still to resolve; empty when none is left.
std::string nextComponent(std::string* pending)
{
    size_t start = pending->find_first_not_of('/');
    if (start == std::string::npos) {
        pending->clear();
        return "";
    }
    size_t end = pending->find('/', start);
    std::string name = pending->substr(start, end == std::string::npos ? std::string::npos : end - start);
    pending->erase(0, end == std::string::npos ? pending->size() : end);
    return name;
}

bool lastComponent(const std::string& pending)
{
    return pending.find_first_not_of('/') == std::string::npos;
}

std::string inFolder(const std::string& folder, const std::string& name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string parentFolder(const std::string& folder)
{
    size_t slash = folder.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : folder.substr(0, slash);
}

bool isThisProgram(const struct stat& st)
{
    struct stat self;
    int fd = open("/proc/self/exe", O_PATH | O_CLOEXEC);
    bool same = fd >= 0 && fstat(fd, &self) == 0 && self.st_dev == st.st_dev && self.st_ino == st.st_ino;
    if (fd >= 0)
        close(fd);
    return same;
}

// The folder that the walk has reached: open, so that no rename can swap it.
struct Folder {
    int fd = -1;
    struct stat st;
    std::string name;
};

void leave(Folder* folder)
{
    if (folder->fd >= 0)
        close(folder->fd);
    folder->fd = -1;
}

void enter(Folder* folder, int fd, const struct stat& st, const std::string& name)
{
    leave(folder);
    folder->fd = fd;
    folder->st = st;
    folder->name = name;
}

bool enterRoot(Folder* folder)
{
    int fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        int error = errno;
        if (fd >= 0)
            close(fd);
        errno = error;
        return false;
    }
    enter(folder, fd, st, "/");
    return true;
}

// The path names no file: not refused, its run reports the error.
int noFile(MainFilter* program, Folder* folder, int entryFd, int error)
{
    if (entryFd >= 0)
        close(entryFd);
    leave(folder);
    program->error = error;
    return 0;
}

int refusedIn(Folder* folder, int entryFd, int result)
{
    if (entryFd >= 0)
        close(entryFd);
    leave(folder);
    return result;
}

// The final entry: the program file itself.
int checkProgramFile(const char* path, int fd, const struct stat& st, MainFilter* program)
{
    if (!S_ISREG(st.st_mode) || !trustedOwner(st.st_uid) || othersMayWrite(st))
        return refuse(path, kFileRule);
    if (st.st_mode & (S_ISUID | S_ISGID))
        return refuse(path, "it must not be setuid or setgid");
    if (isThisProgram(st))
        return refuse(path, "it is kzprefilter itself");
    program->fd = fd;
    return 0;
}

}  // namespace

int checkMainFilter(const char* path, MainFilter* program)
{
    program->path = path;
    program->fd = -1;
    program->error = 0;
    if (path[0] == '\0') {
        program->error = ENOENT;
        return 0;
    }
    if (path[0] != '/' || holdsDotDot(path))
        return refuse(path, "it must be named by an absolute path without \"..\"");

    // Component by component from the root, each entry opened without
    // following it, so that what is checked is what the next step uses.
    Folder folder;
    if (!enterRoot(&folder))
        return noFile(program, &folder, -1, errno);
    std::string pending = path;
    int links = 0;
    for (;;) {
        std::string name = nextComponent(&pending);
        bool last = lastComponent(pending);
        if (name == "." && !last)
            continue;
        if (name.empty() || name == ".") {
            // The path ends at a folder.
            struct stat st = folder.st;
            leave(&folder);
            return checkProgramFile(path, -1, st, program);
        }
        int fd = -1;
        struct stat st;
        if (name == "..") {
            // A link led upwards: the parent holds the folder we were in.
            fd = openat(folder.fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0 || fstat(fd, &st) != 0)
                return noFile(program, &folder, fd, errno);
            if (!folderGuards(st, folder.st))
                return refusedIn(&folder, fd, refuseFolder(path, parentFolder(folder.name)));
            enter(&folder, fd, st, parentFolder(folder.name));
            continue;
        }
        if (othersMayWrite(folder.st) && !sticky(folder.st))
            return refusedIn(&folder, -1, refuseFolder(path, folder.name));
        fd = openat(folder.fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 || fstat(fd, &st) != 0)
            return noFile(program, &folder, fd, errno);
        if (!folderGuards(folder.st, st))
            return refusedIn(&folder, fd, refuseFolder(path, folder.name));
        if (S_ISLNK(st.st_mode)) {
            char target[PATH_MAX];
            if (++links > kMaxLinks)
                return noFile(program, &folder, fd, ELOOP);
            ssize_t length = readlinkat(fd, "", target, sizeof target - 1);
            if (length <= 0)
                return noFile(program, &folder, fd, length < 0 ? errno : ENOENT);
            close(fd);
            target[length] = '\0';
            pending.insert(0, std::string(target) + "/");
            if (target[0] == '/' && !enterRoot(&folder))
                return noFile(program, &folder, -1, errno);
            continue;
        }
        if (S_ISDIR(st.st_mode) && !last) {
            enter(&folder, fd, st, inFolder(folder.name, name));
            continue;
        }
        if (!last)
            return noFile(program, &folder, fd, ENOTDIR);
        leave(&folder);
        int result = checkProgramFile(path, fd, st, program);
        if (result != 0)
            close(fd);
        return result;
    }
}

void closeMainFilter(MainFilter* program)
{
    if (program->fd >= 0)
        close(program->fd);
    program->fd = -1;
}
