// SPDX-License-Identifier: Apache-2.0
#include "pipeline.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "cancel.h"
#include "child.h"
#include "child_process.h"
#include "ghostscript_messages.h"

namespace kzmain {

namespace {

// Ghostscript writes each page as one long run of small writes: a pipe of
// 1 MiB instead of 64 KiB lets it run ahead of the raster filter with far
// fewer wake-ups.
constexpr int kPagePipeBytes = 1 << 20;

kzproc::ChildStart start(const Command& command, int in, int out, int err)
{
    kzproc::ChildStart started = kzproc::startChild(childLaunch(command, in, out, err));
    if (started.forkError != 0)
        std::fprintf(stderr, "ERROR: cannot start %s: %s\n", command.program.c_str(), std::strerror(started.forkError));
    if (started.execError != 0)
        std::fprintf(stderr, "ERROR: cannot run %s: %s\n", command.program.c_str(), std::strerror(started.execError));
    return started;
}

// At a cancel the child is stopped: nothing else passes the cancel on to it.
void reap(pid_t pid, int* status, const kzproc::CancelTest& cancelled)
{
    if (pid <= 0)
        return;
    int ended = kzproc::Child(pid).wait(cancelled);
    if (ended != -1)
        *status = ended;
}

}  // namespace

kzproc::ChildSpec childLaunch(const Command& command, int in, int out, int err)
{
    kzproc::ChildSpec launch{
        command.program, command.programFd, command.args, in, out, err, command.setEnv, command.sandbox};
    return launch;
}

int runPipeline(const Command& render, const Command& raster, PipelineEnd* end)
{
    if (kzproc::jobCancelled()) {
        end->cancelled = true;
        return 0;
    }
    int pages[2];
    int messages[2];
    if (kzproc::openChildPipe(pages, kPagePipeBytes) != 0) {
        std::fprintf(stderr, "ERROR: cannot create a pipe: %s\n", std::strerror(errno));
        return -1;
    }
    if (kzproc::openChildPipe(messages) != 0) {
        std::fprintf(stderr, "ERROR: cannot create a pipe: %s\n", std::strerror(errno));
        close(pages[0]);
        close(pages[1]);
        return -1;
    }

    kzproc::ChildStart renderer = start(render, -1, pages[1], messages[1]);
    close(pages[1]);
    close(messages[1]);
    kzproc::ChildStart rasterizer;
    if (renderer.pid > 0)
        rasterizer = start(raster, pages[0], -1, -1);
    close(pages[0]);
    bool started = renderer.pid > 0 && rasterizer.pid > 0;
    if (renderer.pid > 0 && !started)
        kill(renderer.pid, SIGTERM);  // not reaped yet: the id is still its own

    // Only Ghostscript holds the message pipe's other end: it is drained until
    // Ghostscript ends, so that Ghostscript never waits on it.
    const kzproc::CancelTest cancelled = kzproc::jobCancelled;
    relayMessages(messages[0], stderr, cancelled);
    close(messages[0]);
    reap(renderer.pid, &end->renderStatus, cancelled);
    reap(rasterizer.pid, &end->rasterStatus, cancelled);
    end->cancelled = cancelled();
    return started || end->cancelled ? 0 : -1;
}

}  // namespace kzmain
