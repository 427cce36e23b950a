// SPDX-License-Identifier: Apache-2.0
// Ghostscript as a child of the application, through the filters' process
// module: a fixed argument vector (no shell, no search path), its pages read
// from a pipe, its messages from another, of which only the first few
// kilobytes are kept: nothing it prints can be taken for anything but text,
// nor fill a disk.
//
// Every wait for the child is a poll of both pipes that gives up when the job
// is cancelled or the rendering has run out of time, within a fraction of a
// second.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

#include <pappl/pappl.h>

#include "child_process.h"
#include "sandbox.h"

namespace kzapp {

struct RenderProcess {
    pid_t pid = -1;
    int pages = -1;              // read end of its standard output
    int messages = -1;           // read end of its standard error
    std::string said;            // the start of what it wrote there
    pappl_job_t* job = nullptr;  // whose cancel ends every wait
    std::chrono::steady_clock::time_point deadline;
    std::vector<std::string> notes;  // what its sandbox could not give or take, for the job's log
};

// Why a wait for the child ended.
enum class RenderWait { Ready, Cancelled, TimedOut };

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

// Starts args[0] with args in its sandbox; standard input is /dev/null, standard output and
// error are pipes, HOME and TMPDIR are scratch. Its waits end at job's cancel
// or after seconds.
bool startRender(const std::vector<std::string>& args, const std::string& scratch, pappl_job_t* job, int seconds,
    RenderProcess* process, std::string* why);

// Waits until the page pipe has bytes (or has ended), keeping the messages.
RenderWait waitForPages(RenderProcess* process);

// Reads exactly length bytes of pages; Ready, or Cancelled/TimedOut, or
// *ended when the pipe ended first.
RenderWait readPages(RenderProcess* process, unsigned char* bytes, size_t length, bool* ended);

// Ends the child: with stop, at once (SIGTERM, then SIGKILL when it lingers);
// else after it has closed its pipes, unless the job is cancelled or the time
// is up first. Reaps it and returns its wait status.
int finishRender(RenderProcess* process, bool stop);

// The first line of the child's messages, printable characters only.
std::string firstRenderMessage(const RenderProcess& process);

}  // namespace kzapp
