// Ghostscript as a child of the application, through the filters' process
// module: a fixed argument vector (no shell, no search path), its pages read
// from a pipe, its messages kept in a file of the job's private folder, where
// nothing it prints can be taken for anything but text.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace kzapp {

struct RenderProcess {
    pid_t pid = -1;
    int pages = -1;  // read end of its standard output
};

// A private folder (mode 0700) for one job, under the temporary folder.
bool makeScratchFolder(std::string* path, std::string* why);
// Removes the folder and what the child left in it.
void removeScratchFolder(const std::string& path);

// Starts args[0] with args; standard input is /dev/null, standard error goes
// to scratch/render.log, HOME and TMPDIR are scratch.
bool startRender(
    const std::vector<std::string>& args, const std::string& scratch, RenderProcess* process, std::string* why);

// Ends the child: with stop, SIGTERM first. Closes the pipe, reaps the child
// and returns its wait status.
int finishRender(RenderProcess* process, bool stop);

// The first line of the child's messages, printable characters only.
std::string firstRenderMessage(const std::string& scratch);

}  // namespace kzapp
