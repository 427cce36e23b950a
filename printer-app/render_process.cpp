#include "render_process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pappl/pappl.h>

#include "child_process.h"
#include "renderer_sandbox.h"

namespace kzapp {
namespace {

constexpr const char* kRenderLog = "render.log";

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

kzproc::SandboxPolicy renderPolicy(
    const std::vector<std::string>& args, const std::string& scratch, std::vector<std::string>* notes)
{
    kzproc::RendererJob job{args[0], scratch, {}};
    auto input = std::find(args.begin(), args.end(), "-f");
    if (input != args.end() && input + 1 != args.end())
        job.inputFiles.push_back(*(input + 1));
    return kzproc::rendererPolicy(job, notes);
}

kzproc::ChildSpec renderLaunch(const std::vector<std::string>& args, const std::string& scratch,
    const kzproc::Sandbox& sandbox, int input, int pages, int messages)
{
    kzproc::ChildSpec launch{args[0], -1, args, input, pages, messages,
        {"PATH=/usr/bin:/bin", "HOME=" + scratch, "TMPDIR=" + scratch, "LC_ALL=C"}, &sandbox};
    return launch;
}

bool startRender(
    const std::vector<std::string>& args, const std::string& scratch, RenderProcess* process, std::string* why)
{
    process->notes.clear();
    kzproc::Sandbox sandbox(renderPolicy(args, scratch, &process->notes));
    process->notes.insert(process->notes.end(), sandbox.missingLayers().begin(), sandbox.missingLayers().end());
    int pipeFds[2];
    if (kzproc::openChildPipe(pipeFds) != 0) {
        *why = "cannot create a pipe: " + std::string(std::strerror(errno));
        return false;
    }
    const std::string log = scratch + "/" + kRenderLog;
    int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int messages = open(log.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    kzproc::ChildStart start;
    if (input >= 0 && messages >= 0) {
        start = kzproc::startChild(renderLaunch(args, scratch, sandbox, input, pipeFds[1], messages));
    } else {
        start.forkError = errno;
    }
    for (int fd : {input, messages, pipeFds[1]})
        if (fd >= 0)
            close(fd);
    if (start.pid <= 0) {
        close(pipeFds[0]);
        const int error = start.execError ? start.execError : start.forkError;
        *why = "cannot run " + args[0] + ": " + std::strerror(error ? error : ECANCELED);
        return false;
    }
    process->pid = start.pid;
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
        kzproc::waitChild(process->pid, &status);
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
