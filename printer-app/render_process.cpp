#include "render_process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pappl/pappl.h>

namespace kzapp {
namespace {

constexpr const char* kRenderLog = "render.log";

std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (std::string& text : texts)
        out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

bool makeScratchFolder(std::string* path, std::string* why)
{
    std::string pattern = std::string(papplGetTempDir()) + "/kz-printer-app-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        *why = "cannot create a private folder for the job: " + std::string(std::strerror(errno));
        return false;
    }
    *path = pattern;
    return true;
}

void removeScratchFolder(const std::string& path)
{
    if (path.empty())
        return;
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                unlinkat(dirfd(dir), entry->d_name, 0);
        }
        closedir(dir);
    }
    rmdir(path.c_str());
}

bool startRender(
    const std::vector<std::string>& args, const std::string& scratch, RenderProcess* process, std::string* why)
{
    std::vector<std::string> argText = args;
    std::vector<std::string> envText = {
        "PATH=/usr/bin:/bin",
        "HOME=" + scratch,
        "TMPDIR=" + scratch,
        "LC_ALL=C",
    };
    std::vector<char*> argv = pointers(argText);
    std::vector<char*> envp = pointers(envText);
    const std::string log = scratch + "/" + kRenderLog;

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) < 0) {
        *why = "cannot create a pipe: " + std::string(std::strerror(errno));
        return false;
    }
    // posix_spawn rather than fork: the application is multi-threaded, and the
    // child must inherit none of its sockets or files (all are close-on-exec
    // or closed here).
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(
        &actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, scratch.c_str());
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    int error = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(pipeFds[1]);
    if (error != 0) {
        close(pipeFds[0]);
        *why = "cannot run " + args[0] + ": " + std::strerror(error);
        return false;
    }
    process->pid = pid;
    process->pages = pipeFds[0];
    return true;
}

int finishRender(RenderProcess* process, bool stop)
{
    if (process->pid > 0 && stop)
        kill(process->pid, SIGTERM);
    if (process->pages >= 0) {
        close(process->pages);
        process->pages = -1;
    }
    int status = 0;
    if (process->pid > 0) {
        while (waitpid(process->pid, &status, 0) < 0 && errno == EINTR) { }
        process->pid = -1;
    }
    return status;
}

std::string firstRenderMessage(const std::string& scratch)
{
    std::ifstream log(scratch + "/" + kRenderLog);
    std::string line;
    std::getline(log, line);
    std::string clean;
    for (char c : line)
        clean += (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f) ? c : '?';
    return clean.substr(0, 200);
}

}  // namespace kzapp
