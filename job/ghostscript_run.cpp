// SPDX-License-Identifier: Apache-2.0
#include "ghostscript_run.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "child_process.h"
#include "log_escape.h"

namespace kzjob {
namespace {

using kzproc::UniqueFd;

// Ghostscript writes each page as one long run of small writes: a pipe of
// 1 MiB instead of 64 KiB lets it run ahead of the page loop with far fewer wake-ups.
constexpr int kPagePipeBytes = 1 << 20;
// Ghostscript busy in a loop of the document's may not look at SIGTERM.
constexpr auto kGraceForTerm = std::chrono::milliseconds(kzproc::kStopGraceMs);
constexpr int kReadsBetweenChecks = 16;

}  // namespace

GhostscriptRun::GhostscriptRun(const JobContext& context, RunOutput output)
    : context_(context), output_(std::move(output)), lines_(rendererHandlers())
{
}

RendererLineHandlers GhostscriptRun::rendererHandlers()
{
    RendererLineHandlers handlers;
    handlers.ghostscript = [this](const char* text, size_t length) { ghostscriptText(text, length); };
    handlers.pageDone = [this](int32_t page) { output_.rendererPages(page); };
    handlers.own = [this](const std::string& line) {
        reason_ = line;
        kzLogf(context_.log, KZ_LOG_DEBUG, "%s: kzrender: %s", context_.program.c_str(),
            kzsettings::logEscape(line).c_str());
    };
    return handlers;
}

GhostscriptRun::~GhostscriptRun()
{
    if (child_) {
        stopAsked_ = true;
        finish();
    }
}

bool GhostscriptRun::start(const kzmain::Command& command)
{
    UniqueFd pagesIn;
    UniqueFd pagesOut;
    if (output_.pagesTo < 0) {
        int pages[2];
        if (kzproc::openChildPipe(pages, kPagePipeBytes) != 0) {
            kzLogf(context_.log, KZ_LOG_ERROR, "cannot create a pipe: %s", std::strerror(errno));
            return false;
        }
        pagesIn.reset(pages[0]);
        pagesOut.reset(pages[1]);
    }
    int messages[2];
    if (kzproc::openChildPipe(messages) != 0) {
        kzLogf(context_.log, KZ_LOG_ERROR, "cannot create a pipe: %s", std::strerror(errno));
        return false;
    }
    UniqueFd messagesIn(messages[0]);
    UniqueFd messagesOut(messages[1]);
    UniqueFd nothing(open("/dev/null", O_RDWR | O_CLOEXEC));
    // Without pages, the document's own prints go to nothing and cannot pose as messages.
    if (!output_.pages)
        pagesOut.reset(dup(nothing.get()));
    const int out = output_.pagesTo >= 0 ? output_.pagesTo : pagesOut.get();
    kzproc::ChildSpec launch = kzmain::childLaunch(command, nothing.get(), out, messagesOut.get());
    const kzproc::ChildStart started = kzproc::startChild(launch);
    if (started.forkError != 0)
        kzLogf(context_.log, KZ_LOG_ERROR, "cannot start %s: %s", command.program.c_str(),
            std::strerror(started.forkError));
    if (started.execError != 0)
        kzLogf(
            context_.log, KZ_LOG_ERROR, "cannot run %s: %s", command.program.c_str(), std::strerror(started.execError));
    if (started.pid <= 0)
        return false;
    child_ = kzproc::Child(started.pid);
    pages_ = std::move(pagesIn);
    messages_ = std::move(messagesIn);
    fcntl(messages_.get(), F_SETFL, fcntl(messages_.get(), F_GETFL) | O_NONBLOCK);
    // Taken here, so that the watcher allocates nothing: in a process of
    // many jobs each thread that allocates may hold memory of its own.
    said_.reserve(std::min(output_.keepBytes, kMessagesKept));
    kzmain::startRelayToLog(&relay_, context_.log);
    watcher_ = std::thread([this, pid = started.pid] { watch(pid); });
    return true;
}

// Relays and keeps the messages until the child closes them, and ends the
// child once the job is cancelled or the reader gave up. Not through
// Child::stop, which blocks: the messages are drained while the child ends,
// or it could sit on a full pipe. Its owner reaps it after this thread ends,
// so until then pid is still the child's.
void GhostscriptRun::watch(pid_t pid)
{
    char buffer[65536];
    auto stopAt = std::chrono::steady_clock::time_point::max();
    bool signalled = false;
    bool killed = false;
    bool open = true;
    while (open) {
        if (!signalled && (stopAsked_ || isCancelled(context_))) {
            cancelSeen_ = cancelSeen_ || isCancelled(context_);
            kill(pid, SIGTERM);
            signalled = true;
            stopAt = std::chrono::steady_clock::now() + kGraceForTerm;
        }
        if (!killed && std::chrono::steady_clock::now() >= stopAt) {
            kill(pid, SIGKILL);
            killed = true;
        }
        pollfd in = {messages_.get(), POLLIN, 0};
        if (poll(&in, 1, kzproc::kCancelPollMs) <= 0)
            continue;
        // A child that talks as fast as it is read must not keep the cancel
        // test from being asked: a few reads, then the checks again.
        for (int reads = 0; reads < kReadsBetweenChecks; ++reads) {
            const ssize_t n = read(messages_.get(), buffer, sizeof buffer);
            if (n > 0) {
                if (output_.rendererPages)
                    lines_.feed(buffer, static_cast<size_t>(n));
                else
                    ghostscriptText(buffer, static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            open = n < 0 && errno == EAGAIN;
            break;
        }
    }
    if (output_.rendererPages)
        lines_.finish();
    if (output_.relay)
        kzmain::finishRelay(&relay_);
}

void GhostscriptRun::ghostscriptText(const char* text, size_t length)
{
    const size_t room = output_.keepBytes - std::min(output_.keepBytes, said_.size());
    said_.append(text, std::min(room, length));
    if (length > room)
        saidMore_ = true;
    if (output_.relay)
        kzmain::relayBytes(&relay_, text, length);
}

GhostscriptEnd GhostscriptRun::finish()
{
    GhostscriptEnd end;
    if (!child_)
        return end;
    // Closed first: a child still writing pages learns that no one reads them.
    pages_.reset();
    if (watcher_.joinable())
        watcher_.join();
    messages_.reset();
    // A child that closed its messages but lingers is stopped as at a cancel.
    end.status = child_.wait([this] { return stopAsked_ || isCancelled(context_); });
    end.cancelled = cancelSeen_ || isCancelled(context_);
    end.said = std::move(said_);
    end.saidMore = saidMore_;
    end.reason = std::move(reason_);
    return end;
}

std::string firstLine(const std::string& said)
{
    return kzsettings::logEscape(std::string_view(said).substr(0, said.find('\n')), 200);
}

}  // namespace kzjob
