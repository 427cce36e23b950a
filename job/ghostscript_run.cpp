// SPDX-License-Identifier: Apache-2.0
#include "ghostscript_run.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "child_process.h"
#include "ghostscript_messages.h"

namespace kzjob {
namespace {

// Ghostscript writes each page as one long run of small writes: a pipe of
// 1 MiB instead of 64 KiB lets it run ahead of the page loop with far fewer wake-ups.
constexpr int kPagePipeBytes = 1 << 20;
constexpr int kPollMilliseconds = 100;
// Ghostscript busy in a loop of the document's may not look at SIGTERM.
constexpr auto kGraceForTerm = std::chrono::seconds(1);

}  // namespace

GhostscriptRun::~GhostscriptRun()
{
    if (pid_ > 0) {
        stopAsked_ = true;
        finish();
    }
}

bool GhostscriptRun::start(const kzmain::Command& command)
{
    int pages[2];
    int messages[2];
    if (kzproc::openChildPipe(pages, kPagePipeBytes) != 0) {
        kzLogf(context_.log, KZ_LOG_ERROR, "cannot create a pipe: %s", std::strerror(errno));
        return false;
    }
    UniqueFd pagesIn(pages[0]);
    UniqueFd pagesOut(pages[1]);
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
    kzproc::ChildSpec launch = kzmain::childLaunch(command, nothing.get(), pagesOut.get(), messagesOut.get());
    const kzproc::ChildStart started = kzproc::startChild(launch);
    if (started.forkError != 0)
        kzLogf(context_.log, KZ_LOG_ERROR, "cannot start %s: %s", command.program.c_str(),
            std::strerror(started.forkError));
    if (started.execError != 0)
        kzLogf(
            context_.log, KZ_LOG_ERROR, "cannot run %s: %s", command.program.c_str(), std::strerror(started.execError));
    if (started.pid <= 0)
        return false;
    pid_ = started.pid;
    pages_ = std::move(pagesIn);
    messages_ = std::move(messagesIn);
    fcntl(messages_.get(), F_SETFL, fcntl(messages_.get(), F_GETFL) | O_NONBLOCK);
    // Taken here, so that the watcher allocates nothing: in a process of
    // many jobs each thread that allocates may hold memory of its own.
    said_.reserve(std::min(output_.keepBytes, kMessagesKept));
    watcher_ = std::thread([this] { watch(); });
    return true;
}

// Relays and keeps the messages until the child closes them, and ends the
// child once the job is cancelled or the reader gave up.
void GhostscriptRun::watch()
{
    kzmain::MessageRelay relay;
    kzmain::startRelayToLog(&relay, context_.log);
    char buffer[65536];
    auto stopAt = std::chrono::steady_clock::time_point::max();
    bool killed = false;
    bool open = true;
    while (open) {
        if (!signalled_ && (stopAsked_ || isCancelled(context_))) {
            cancelSeen_ = cancelSeen_ || isCancelled(context_);
            kill(pid_, SIGTERM);  // not reaped before this thread ends: the id is still its own
            signalled_ = true;
            stopAt = std::chrono::steady_clock::now() + kGraceForTerm;
        }
        if (!killed && std::chrono::steady_clock::now() >= stopAt) {
            kill(pid_, SIGKILL);
            killed = true;
        }
        pollfd in = {messages_.get(), POLLIN, 0};
        if (poll(&in, 1, kPollMilliseconds) <= 0)
            continue;
        for (;;) {
            const ssize_t n = read(messages_.get(), buffer, sizeof buffer);
            if (n > 0) {
                const size_t room = output_.keepBytes - std::min(output_.keepBytes, said_.size());
                said_.append(buffer, std::min(room, static_cast<size_t>(n)));
                if (static_cast<size_t>(n) > room)
                    saidMore_ = true;
                if (output_.relay)
                    kzmain::relayBytes(&relay, buffer, static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            open = n < 0 && errno == EAGAIN;
            break;
        }
    }
    if (output_.relay)
        kzmain::finishRelay(&relay);
}

bool GhostscriptRun::exited() const
{
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_;
}

// The child closed its messages but lingers: the same steps as the watcher's.
void GhostscriptRun::endNow()
{
    if (!signalled_) {
        kill(pid_, SIGTERM);
        signalled_ = true;
    }
    for (int tick = 0; tick < 20 && !exited(); ++tick)
        usleep(50 * 1000);
    if (!exited())
        kill(pid_, SIGKILL);
}

GhostscriptEnd GhostscriptRun::finish()
{
    GhostscriptEnd end;
    if (pid_ <= 0)
        return end;
    // Closed first: a child still writing pages learns that no one reads them.
    pages_.reset();
    if (watcher_.joinable())
        watcher_.join();
    messages_.reset();
    while (!exited()) {
        if (stopAsked_ || isCancelled(context_)) {
            cancelSeen_ = cancelSeen_ || isCancelled(context_);
            endNow();
            break;
        }
        usleep(20 * 1000);
    }
    kzproc::waitChild(pid_, &end.status);
    pid_ = -1;
    end.cancelled = cancelSeen_ || isCancelled(context_);
    end.said = std::move(said_);
    end.saidMore = saidMore_;
    return end;
}

std::string firstLine(const std::string& said)
{
    const std::string line = said.substr(0, said.find('\n'));
    std::string clean;
    for (char c : line)
        clean += (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f) ? c : '?';
    return clean.substr(0, 200);
}

}  // namespace kzjob
