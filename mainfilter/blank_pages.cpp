#include "blank_pages.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kzmain {
namespace {

std::vector<std::string> bboxArguments(const std::string& ghostscript, const RenderRequest& request)
{
    // The render's own arguments, to the bbox device, which reports on
    // standard error; the document's own prints go to standard output and are
    // dropped, so they cannot pose as the report.
    std::vector<std::string> args;
    for (const std::string& arg : ghostscriptArguments(ghostscript, request)) {
        if (arg.rfind("-sDEVICE=", 0) == 0)
            args.push_back("-sDEVICE=bbox");
        else if (arg.rfind("-sOutputFile=", 0) != 0 && arg.rfind("-sstdout=", 0) != 0)
            args.push_back(arg);
    }
    return args;
}

// Runs the pass and returns what it wrote on standard error; false when it
// could not run or failed.
bool runBboxPass(const std::vector<std::string>& args, std::string* report)
{
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) < 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return false;
    }
    char buffer[4096];
    for (;;) {
        ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n > 0)
            report->append(buffer, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    close(pipeFds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

MarkedPages markedPagesFromReport(const std::string& report)
{
    MarkedPages marked;
    marked.known = true;
    std::istringstream lines(report);
    std::string line;
    while (std::getline(lines, line)) {
        long box[4];
        if (std::sscanf(line.c_str(), "%%%%BoundingBox: %ld %ld %ld %ld", &box[0], &box[1], &box[2], &box[3]) != 4)
            continue;
        ++marked.pages;
        if (box[0] == 0 && box[1] == 0 && box[2] == 0 && box[3] == 0)
            continue;
        marked.pageList += (marked.pageList.empty() ? "" : ",") + std::to_string(marked.pages);
    }
    return marked;
}

MarkedPages findMarkedPages(const std::string& ghostscript, const RenderRequest& request)
{
    std::string report;
    if (request.inputPath.empty() || !runBboxPass(bboxArguments(ghostscript, request), &report))
        return MarkedPages{};
    return markedPagesFromReport(report);
}

}  // namespace kzmain
