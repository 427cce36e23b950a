#include "main_filter_program.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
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

// What the walk found at the end of a path: the open file (O_PATH), no file
// at all (error), or a reason to refuse it.
struct Found {
    int fd = -1;
    int error = 0;
    std::string refusal;
};

Found noFile(Folder* folder, int entryFd, int error)
{
    if (entryFd >= 0)
        close(entryFd);
    leave(folder);
    Found found;
    found.error = error;
    return found;
}

Found refusedIn(Folder* folder, int entryFd, const std::string& reason)
{
    if (entryFd >= 0)
        close(entryFd);
    leave(folder);
    Found found;
    found.refusal = reason;
    return found;
}

// The final entry: the program file itself.
Found checkProgramFile(int fd, const struct stat& st)
{
    Found found;
    if (!S_ISREG(st.st_mode) || !trustedOwner(st.st_uid) || othersMayWrite(st))
        found.refusal = kFileRule;
    else if (st.st_mode & (S_ISUID | S_ISGID))
        found.refusal = "it must not be setuid or setgid";
    else if (isThisProgram(st))
        found.refusal = "it is kzprefilter itself";
    if (!found.refusal.empty()) {
        if (fd >= 0)
            close(fd);
        return found;
    }
    found.fd = fd;
    return found;
}

// Walks the path component by component from the root, each entry opened
// without following it, so that what is checked is what the next step uses.
Found findProgram(const std::string& path)
{
    if (path.empty())
        return Found{-1, ENOENT, ""};
    if (path[0] != '/' || holdsDotDot(path.c_str()))
        return Found{-1, 0, "it must be named by an absolute path without \"..\""};

    Folder folder;
    if (!enterRoot(&folder))
        return noFile(&folder, -1, errno);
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
            return checkProgramFile(-1, st);
        }
        int fd = -1;
        struct stat st;
        if (name == "..") {
            // A link led upwards: the parent holds the folder we were in.
            fd = openat(folder.fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0 || fstat(fd, &st) != 0)
                return noFile(&folder, fd, errno);
            if (!folderGuards(st, folder.st))
                return refusedIn(&folder, fd, folderRule(parentFolder(folder.name)));
            enter(&folder, fd, st, parentFolder(folder.name));
            continue;
        }
        if (othersMayWrite(folder.st) && !sticky(folder.st))
            return refusedIn(&folder, -1, folderRule(folder.name));
        fd = openat(folder.fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 || fstat(fd, &st) != 0)
            return noFile(&folder, fd, errno);
        if (!folderGuards(folder.st, st))
            return refusedIn(&folder, fd, folderRule(folder.name));
        if (S_ISLNK(st.st_mode)) {
            char target[PATH_MAX];
            if (++links > kMaxLinks)
                return noFile(&folder, fd, ELOOP);
            ssize_t length = readlinkat(fd, "", target, sizeof target - 1);
            if (length <= 0)
                return noFile(&folder, fd, length < 0 ? errno : ENOENT);
            close(fd);
            target[length] = '\0';
            pending.insert(0, std::string(target) + "/");
            if (target[0] == '/' && !enterRoot(&folder))
                return noFile(&folder, -1, errno);
            continue;
        }
        if (S_ISDIR(st.st_mode) && !last) {
            enter(&folder, fd, st, inFolder(folder.name, name));
            continue;
        }
        if (!last)
            return noFile(&folder, fd, ENOTDIR);
        leave(&folder);
        return checkProgramFile(fd, st);
    }
}

// Names from a script's first line or from PATH go into an ERROR line:
// control bytes as \xHH, so that none can start a line of its own.
std::string printable(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F || c == '\\') {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// The "#!" line of a script as the kernel reads it: the interpreter, then
// everything after it as one argument.
struct Interpreter {
    std::string path;
    std::string argument;
};

constexpr size_t kScriptLine = 256;   // what the kernel reads of a script's first line
constexpr int kMostInterpreters = 4;  // the kernel's own depth of scripts running scripts

// Reads the checked file's first line through its O_PATH descriptor. Returns
// false when it cannot be read: then no one can tell what it would run.
bool readInterpreter(int fd, bool* script, Interpreter* interpreter)
{
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    int file = open(self, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (file < 0)
        return false;
    char line[kScriptLine];
    ssize_t length;
    do
        length = read(file, line, sizeof line);
    while (length < 0 && errno == EINTR);
    close(file);
    if (length < 0)
        return false;
    *script = length >= 2 && line[0] == '#' && line[1] == '!';
    if (!*script)
        return true;
    std::string text(line + 2, static_cast<size_t>(length) - 2);
    text = text.substr(0, text.find('\n'));
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    size_t start = 0;
    while (start < text.size() && blank(text[start]))
        ++start;
    size_t end = start;
    while (end < text.size() && !blank(text[end]))
        ++end;
    interpreter->path = text.substr(start, end - start);
    while (end < text.size() && blank(text[end]))
        ++end;
    size_t last = text.size();
    while (last > end && blank(text[last - 1]))
        --last;
    interpreter->argument = text.substr(end, last - end);
    return true;
}

bool isEnv(const std::string& path)
{
    size_t slash = path.rfind('/');
    return path.substr(slash == std::string::npos ? 0 : slash + 1) == "env";
}

// The program env runs: its argument as execvp finds it on the PATH the main
// filter gets (ours, or the C library's default). Empty when env would find none.
std::string envTarget(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return name;
    const char* variable = std::getenv("PATH");
    std::string path = variable ? variable : "/bin:/usr/bin";
    for (size_t at = 0; at <= path.size();) {
        size_t end = path.find(':', at);
        if (end == std::string::npos)
            end = path.size();
        // An empty entry is the working folder: a relative name, refused as such.
        std::string candidate = path.substr(at, end - at);
        if (!candidate.empty())
            candidate += '/';
        candidate += name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        at = end + 1;
    }
    return "";
}

// Whether what a checked file would run when it is a script passes the same
// rule: its interpreter, and for env the program env would start. The fd is
// the checked file's; a reason for the ERROR line otherwise.
bool interpreterTrusted(int fd, int depth, std::string* reason)
{
    bool script = false;
    Interpreter interpreter;
    if (!readInterpreter(fd, &script, &interpreter)) {
        *reason = "it cannot be read to check the interpreter of its first line";
        return false;
    }
    if (!script)
        return true;
    if (depth >= kMostInterpreters) {
        *reason = "its interpreter " + printable(interpreter.path) + " starts too many interpreters";
        return false;
    }
    std::string program = interpreter.path;
    std::string named = "its interpreter " + printable(program);
    if (isEnv(program)) {
        Found env = findProgram(program);
        if (!env.refusal.empty()) {
            *reason = named + ": " + env.refusal;
            return false;
        }
        if (env.fd >= 0)
            close(env.fd);
        else
            return true;  // no env: the exec fails and says so
        // With options env would run something else than a name: nothing to check it by.
        if (interpreter.argument.empty() || interpreter.argument[0] == '-') {
            *reason = named + " must be given the name of a program";
            return false;
        }
        program = envTarget(interpreter.argument);
        if (program.empty())
            return true;  // env finds nothing and says so
        named = "its interpreter " + printable(program) + " (run by " + printable(interpreter.path) + ")";
    }
    Found found = findProgram(program);
    if (!found.refusal.empty()) {
        *reason = named + ": " + found.refusal;
        return false;
    }
    if (found.fd < 0)
        return true;  // no such interpreter: the exec fails and says so
    std::string deeper;
    bool trusted = interpreterTrusted(found.fd, depth + 1, &deeper);
    close(found.fd);
    if (!trusted)
        *reason = named + ": " + deeper;
    return trusted;
}

}  // namespace

int checkMainFilter(const char* path, MainFilter* program)
{
    program->path = path;
    program->error = 0;
    Found found = findProgram(path);
    if (!found.refusal.empty())
        return refuse(path, found.refusal);
    if (found.fd < 0) {
        // The path names no file: not refused, its run reports the error.
        program->error = found.error;
        return 0;
    }
    std::string reason;
    bool trusted = interpreterTrusted(found.fd, 0, &reason);
    // Checked: the descriptor goes, so that nothing the main filter starts holds it.
    close(found.fd);
    return trusted ? 0 : refuse(path, reason);
}
