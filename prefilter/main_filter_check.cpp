// SPDX-License-Identifier: Apache-2.0
#include "main_filter_program.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "log_escape.h"
#include "trusted_file.h"
#include "unique_fd.h"

namespace {

using kzproc::UniqueFd;

// The PPD's path, and the refusals that name folders on its way.
using kzsettings::logEscape;

int refuse(const char* path, const std::string& reason, const KzLog* log)
{
    kzLogf(
        log, KZ_LOG_ERROR, "kzprefilter will not run the main filter %s: %s.", logEscape(path).c_str(), reason.c_str());
    return -1;
}

bool isThisProgram(int fd)
{
    struct stat st;
    struct stat self;
    UniqueFd selfFd(open("/proc/self/exe", O_PATH | O_CLOEXEC));
    return selfFd && fstat(selfFd.get(), &self) == 0 && fstat(fd, &st) == 0 && self.st_dev == st.st_dev
        && self.st_ino == st.st_ino;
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
    UniqueFd file(open(self, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file)
        return false;
    char line[kScriptLine];
    ssize_t length;
    do
        length = read(file.get(), line, sizeof line);
    while (length < 0 && errno == EINTR);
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
        // execvp passes over what it cannot run: a folder of that name, say.
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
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
        *reason = "its interpreter " + logEscape(interpreter.path) + " starts too many interpreters";
        return false;
    }
    std::string program = interpreter.path;
    std::string named = "its interpreter " + logEscape(program);
    if (isEnv(program)) {
        kzproc::TrustedFile env = kzproc::openTrustedFile(program.c_str());
        if (!env.refusal.empty()) {
            *reason = named + ": " + logEscape(env.refusal);
            return false;
        }
        const UniqueFd envFd(env.fd);  // only its check counts
        if (!envFd)
            return true;  // no env: the exec fails and says so
        // With options env would run something else than a name: nothing to check it by.
        if (interpreter.argument.empty() || interpreter.argument[0] == '-') {
            *reason = named + " must be given the name of a program";
            return false;
        }
        program = envTarget(interpreter.argument);
        if (program.empty())
            return true;  // env finds nothing and says so
        named = "its interpreter " + logEscape(program) + " (run by " + logEscape(interpreter.path) + ")";
    }
    kzproc::TrustedFile found = kzproc::openTrustedFile(program.c_str());
    if (!found.refusal.empty()) {
        *reason = named + ": " + logEscape(found.refusal);
        return false;
    }
    const UniqueFd interpreterFd(found.fd);
    if (!interpreterFd)
        return true;  // no such interpreter: the exec fails and says so
    std::string deeper;
    bool trusted = interpreterTrusted(interpreterFd.get(), depth + 1, &deeper);
    if (!trusted)
        *reason = named + ": " + deeper;
    return trusted;
}

}  // namespace

int checkMainFilter(const char* path, MainFilter* program, const KzLog* log)
{
    program->path = path;
    program->error = 0;
    kzproc::TrustedFile file = kzproc::openTrustedFile(path);
    if (!file.refusal.empty())
        return refuse(path, logEscape(file.refusal), log);
    // Closed once checked, so that nothing the main filter starts holds it.
    const UniqueFd checked(file.fd);
    if (!checked) {
        // The path names no file: not refused, its run reports the error.
        program->error = file.error;
        return 0;
    }
    std::string reason;
    bool trusted = true;
    if (isThisProgram(checked.get())) {
        reason = "it is kzprefilter itself";
        trusted = false;
    } else {
        trusted = interpreterTrusted(checked.get(), 0, &reason);
    }
    return trusted ? 0 : refuse(path, reason, log);
}
