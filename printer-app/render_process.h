// Ghostscript as a child of the application, through the filters' process
// module: a fixed argument vector (no shell, no search path), its pages read
// from a pipe, its messages kept in a file of the job's private folder, where
// nothing it prints can be taken for anything but text.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

#include "child_process.h"
#include "sandbox.h"

namespace kzapp {

struct RenderProcess {
    pid_t pid = -1;
    int pages = -1;                  // read end of its standard output
    std::vector<std::string> notes;  // what its sandbox could not give or take, for the job's log
};

// A private folder (mode 0700) for one job, under the temporary folder.
bool makeScratchFolder(std::string* path, std::string* why);
// Removes the folder and what the child left in it.
void removeScratchFolder(const std::string& path);

// Ghostscript's sandbox for a job: scratch to read and write, the document
// (the argument after "-f") to read, Ghostscript's own files. Notes for the
// log go to *notes.
kzproc::SandboxPolicy renderPolicy(
    const std::vector<std::string>& args, const std::string& scratch, std::vector<std::string>* notes);

// The launch startRender makes: args[0] with args, HOME and TMPDIR scratch,
// these descriptors as standard input, output and error, in the sandbox.
kzproc::ChildSpec renderLaunch(const std::vector<std::string>& args, const std::string& scratch,
    const kzproc::Sandbox& sandbox, int input, int pages, int messages);

// Starts args[0] with args in its sandbox; standard input is /dev/null,
// standard error goes to scratch/render.log, HOME and TMPDIR are scratch.
bool startRender(
    const std::vector<std::string>& args, const std::string& scratch, RenderProcess* process, std::string* why);

// Ends the child: with stop, SIGTERM first. Closes the pipe, reaps the child
// and returns its wait status.
int finishRender(RenderProcess* process, bool stop);

// The first line of the child's messages, printable characters only.
std::string firstRenderMessage(const std::string& scratch);

}  // namespace kzapp
