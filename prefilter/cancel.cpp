/*
 * Turns SIGTERM into a flag for the run to poll and forwards the signal to one target process.
 * Blocking it while the target changes keeps the handler from acting on an outdated pid.
 */
#include "cancel.h"

#include <csignal>
#include <cstring>

namespace {

volatile sig_atomic_t cancelled = 0;
volatile sig_atomic_t target = 0;

void onTerminate(int)
{
    cancelled = 1;
    // Zero must not reach kill, which would then signal this process's whole group.
    if (target > 0)
        kill(target, SIGTERM);  // async-signal-safe
}

void maskTerminate(int how)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigprocmask(how, &set, nullptr);
}

}  // namespace

void installCancelHandler()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a read that waits for input returns, and the spooling stops.
    sigaction(SIGTERM, &action, nullptr);
}

bool jobCancelled()
{
    return cancelled != 0;
}

void holdCancel()
{
    maskTerminate(SIG_BLOCK);
}

void releaseCancel()
{
    maskTerminate(SIG_UNBLOCK);
}

void setCancelTarget(pid_t pid)
{
    target = pid;
}
