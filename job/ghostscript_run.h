// SPDX-License-Identifier: Apache-2.0
// One rendering child of a job, Ghostscript or kzrender: started through the
// process module (in its sandbox), its output on a pipe this process reads
// or on the printer's own descriptor, its messages relayed to the job's log
// as debug lines and the first of them kept, and stopped
// within about a second of a cancel: a watcher thread polls the messages
// and asks the job's cancel test every 100 ms; SIGTERM, then SIGKILL.
// The child itself is a kzproc::Child, reaped by its owner.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "child.h"
#include "ghostscript_messages.h"
#include "job_context.h"
#include "pipeline.h"
#include "renderer_lines.h"
#include "unique_fd.h"

namespace kzjob {

// How the child ended.
struct GhostscriptEnd {
    int status = 0;          // wait status
    bool cancelled = false;  // the job's cancel came while it ran
    std::string said;        // the start of its messages (Ghostscript's text only)
    bool saidMore = false;   // it said more than was kept
    std::string reason;      // kzrender's last line of its own: why it failed
};

// What becomes of the child's output.
struct RunOutput {
    bool pages = true;             // standard output on the pages pipe; else /dev/null
    int pagesTo = -1;              // else standard output on this descriptor, when set
    bool relay = true;             // its messages relayed to the job's log
    size_t keepBytes = 16 * 1024;  // the start of its messages kept
    // kzrender's messages (renderer_lines.h): each page that left whole.
    std::function<void(int32_t page)> rendererPages = nullptr;
};

class GhostscriptRun {
public:
    explicit GhostscriptRun(const JobContext& context, RunOutput output = {});
    ~GhostscriptRun();  // stops and reaps a child still running
    GhostscriptRun(const GhostscriptRun&) = delete;
    GhostscriptRun& operator=(const GhostscriptRun&) = delete;

    // Starts the command with its standard output on the pages pipe.
    // False after an error message to the job's log.
    bool start(const kzmain::Command& command);
    // The read end of the pages pipe; -1 when the child writes elsewhere.
    int pages() const { return pages_.get(); }
    // The reader of its pages has given up: the pipe closes, and Ghostscript
    // ends at its next write (SIGPIPE), as it would before a consumer that went.
    void stop() { pages_.reset(); }
    // Closes the pages pipe, waits until it ends (or stops it at a cancel)
    // and reaps it.
    GhostscriptEnd finish();

private:
    void watch(pid_t pid);
    void ghostscriptText(const char* text, size_t length);
    RendererLineHandlers rendererHandlers();

    const JobContext& context_;
    const RunOutput output_;
    kzproc::Child child_;
    kzproc::UniqueFd pages_;
    kzproc::UniqueFd messages_;
    std::thread watcher_;
    std::atomic<bool> stopAsked_{false};
    std::atomic<bool> cancelSeen_{false};
    std::string said_;
    kzmain::MessageRelay relay_;
    std::atomic<bool> saidMore_{false};
    std::string reason_;
    RendererLines lines_;
};

// Ghostscript's text a job keeps for its failure message.
constexpr size_t kMessagesKept = 16 * 1024;

// The first line of what it said, escaped for a message, at most 200 bytes.
std::string firstLine(const std::string& said);

}  // namespace kzjob
