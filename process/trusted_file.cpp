// SPDX-License-Identifier: Apache-2.0
#include "trusted_file.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kzproc {

namespace {

// Walks an absolute path from the root one component at a time, keeping the folder it has reached
// open and resolving symbolic links itself. Each entry is opened relative to that folder and then
// judged by fstat on the new descriptor, so a check and the step after it concern the same object.
// The target of a link is put in front of the text still to resolve, and the walk goes on with it.
// The walk ends with an open descriptor from checkFile, a refusal or an errno; the helpers for the
// last two close the entry they are given.
constexpr int kMaxLinks = 40;  // the kernel's own limit for one path
constexpr char kFileRule[] = "it must be a regular file owned by root or by the filter's user "
                             "and not writable by group or others";

std::string folderRule(const std::string& folder)
{
    return "the folder " + folder
        + " on its way must be owned by root or by the filter's user "
          "and not writable by group or others";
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
    // An owner can change the mode of the folder whenever they like, so a foreign owner fails
    // whatever the permission bits say now.
    if (!trustedOwner(folder.st_uid))
        return false;
    // In a sticky folder only an entry's owner may rename or remove it.
    return !othersMayWrite(folder) || (sticky(folder) && trustedOwner(entry.st_uid));
}

// Only a whole component counts: "/a/../b" is found, "/a..b" and "/a/..." are not. Stepping on by
// two misses nothing, as a match one byte later would have a dot before it, not a slash.
bool holdsDotDot(const char* path)
{
    for (const char* at = path; (at = std::strstr(at, "..")) != nullptr; at += 2) {
        // The test for the first byte must come first, or at[-1] would read before the string.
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
    // The slash after the name stays behind: "/usr/lib" gives "usr" and leaves "/lib".
    pending->erase(0, end == std::string::npos ? pending->size() : end);
    return name;
}

// Slashes alone do not count as a component. The walk relies on this, because it adds a slash
// behind each link target, and a target that came last must still be last.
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
    // "/usr/lib" gives "/usr"; "/usr" and "/" itself both give "/".
    return slash == 0 || slash == std::string::npos ? "/" : folder.substr(0, slash);
}

// The folder that the walk has reached: open, so that no rename can swap it.
class Folder {
public:
    Folder() = default;
    ~Folder() { leave(); }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // Takes over fd, which the caller must not close afterwards. The folder held before is closed
    // here, so anything opened relative to it has to be open already.
    void enter(int fd, const struct stat& st, const std::string& name)
    {
        leave();
        fd_ = fd;
        st_ = st;
        name_ = name;
    }
    bool enterRoot()
    {
        int fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        struct stat st;
        if (fd < 0 || fstat(fd, &st) != 0) {
            // close may overwrite errno, which the caller still reports.
            int error = errno;
            if (fd >= 0)
                close(fd);
            errno = error;
            return false;
        }
        enter(fd, st, "/");
        return true;
    }
    void leave()
    {
        if (fd_ >= 0)
            close(fd_);
        // Without this the destructor would close the same number again, perhaps after it has gone
        // to another file.
        fd_ = -1;
    }
    int fd() const { return fd_; }
    const struct stat& st() const { return st_; }
    const std::string& name() const { return name_; }

private:
    int fd_ = -1;
    struct stat st_ { };
    // Serves the refusal messages only; the walk itself goes by the descriptor.
    std::string name_;
};

// Callers pass errno as an argument, so its value is taken before close can change it.
TrustedFile noFile(int entryFd, int error)
{
    if (entryFd >= 0)
        close(entryFd);
    TrustedFile file;
    file.error = error;
    return file;
}

TrustedFile refused(int entryFd, const std::string& reason)
{
    if (entryFd >= 0)
        close(entryFd);
    TrustedFile file;
    file.refusal = reason;
    return file;
}

// The final entry: the file itself.
TrustedFile checkFile(int fd, const struct stat& st)
{
    if (!S_ISREG(st.st_mode) || !trustedOwner(st.st_uid) || othersMayWrite(st))
        return refused(fd, kFileRule);
    if (st.st_mode & (S_ISUID | S_ISGID))
        return refused(fd, "it must not be setuid or setgid");
    TrustedFile file;
    file.fd = fd;
    return file;
}

}  // namespace

TrustedFile openTrustedFile(const char* path)
{
    // Comes before the test for a leading slash, which an empty path would fail too and so be
    // refused instead of giving ENOENT.
    if (path[0] == '\0')
        return noFile(-1, ENOENT);
    if (path[0] != '/' || holdsDotDot(path))
        return refused(-1, "it must be named by an absolute path without \"..\"");

    // Component by component from the root, each entry opened without
    // following it, so that what is checked is what the next step uses.
    Folder folder;
    if (!folder.enterRoot())
        return noFile(-1, errno);
    std::string pending = path;
    int links = 0;
    for (;;) {
        std::string name = nextComponent(&pending);
        bool last = lastComponent(pending);
        if (name == "." && !last)
            continue;
        // checkFile refuses it for not being a regular file. It gets -1 because folder owns its
        // descriptor and closes it.
        if (name.empty() || name == ".")
            return checkFile(-1, folder.st());  // the path ends at a folder
        int fd = -1;
        struct stat st;
        if (name == "..") {
            // A link led upwards: the parent holds the folder we were in.
            fd = openat(folder.fd(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0 || fstat(fd, &st) != 0)
                return noFile(fd, errno);
            // The roles are the reverse of the way down: the parent just opened is the folder to
            // judge, and the folder being left is the entry in it.
            if (!folderGuards(st, folder.st()))
                return refused(fd, folderRule(parentFolder(folder.name())));
            folder.enter(fd, st, parentFolder(folder.name()));
            continue;
        }
        // No owner of the entry could make folderGuards accept such a folder, so it is refused
        // before the open. A missing name in it is therefore a refusal and not ENOENT.
        if (othersMayWrite(folder.st()) && !sticky(folder.st()))
            return refused(-1, folderRule(folder.name()));
        // With O_PATH, O_NOFOLLOW yields a descriptor of the link itself instead of failing, and
        // no read permission on the entry is needed.
        fd = openat(folder.fd(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 || fstat(fd, &st) != 0)
            return noFile(fd, errno);
        if (!folderGuards(folder.st(), st))
            return refused(fd, folderRule(folder.name()));
        if (S_ISLNK(st.st_mode)) {
            char target[PATH_MAX];
            // Counted over the whole walk, so a cycle of links ends: the 40th link is still
            // followed, the 41st gives ELOOP.
            if (++links > kMaxLinks)
                return noFile(fd, ELOOP);
            // The empty name reads the link behind fd, with no second lookup by name. One byte is
            // kept free because readlinkat does not terminate the text.
            ssize_t length = readlinkat(fd, "", target, sizeof target - 1);
            if (length <= 0)
                return noFile(fd, length < 0 ? errno : ENOENT);
            close(fd);
            target[length] = '\0';
            // If /a links to /c/d, the path "/a/b" has "/b" left here and becomes "/c/d//b";
            // nextComponent skips the doubled slash.
            pending.insert(0, std::string(target) + "/");
            // A relative target goes on from the folder that holds the link, so only an absolute
            // one returns to the root.
            if (target[0] == '/' && !folder.enterRoot())
                return noFile(-1, errno);
            continue;
        }
        // A folder in last place is not entered but falls through to checkFile, which refuses it.
        if (S_ISDIR(st.st_mode) && !last) {
            folder.enter(fd, st, inFolder(folder.name(), name));
            continue;
        }
        if (!last)
            return noFile(fd, ENOTDIR);
        return checkFile(fd, st);
    }
}

}  // namespace kzproc
