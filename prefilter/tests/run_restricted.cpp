// SPDX-License-Identifier: Apache-2.0
// Starts a program under conditions that a test cannot set up otherwise:
//   run_restricted [--ignore SIGNAL]... [--block SIGNAL]... [--file-size-limit BYTES] [--cpu-seconds N]
//                  [--deny-fork] -- PROGRAM ARGS...
// --deny-fork makes every new process fail with EAGAIN while threads can
// still be made.

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

#if defined(__x86_64__)
// Changes the state of its own process and then becomes the program under test by calling execv,
// so ignored signals, the signal mask, resource limits and the seccomp filter all carry over to
// that program. Options take effect in the order they are read, except that the fork filter is put
// in place after the last one. Failures in the launcher itself end with exit codes 120 to 124,
// which a test can tell apart.
constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
#error "run_restricted knows no seccomp architecture for this machine"
#endif

// Returns 0 once the filter is installed and -1 when either prctl call fails. The filter cannot be
// taken off again and stays through execv.
int denyFork()
{
    // clone without CLONE_VM makes a process; clone3 is refused as unknown,
    // so that its callers fall back to clone.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
#ifdef __NR_fork
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fork, 6, 0),
#else
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0xffffffff, 6, 0),
#endif
#ifdef __NR_vfork
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_vfork, 5, 0),
#else
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0xffffffff, 5, 0),
#endif
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 5, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 0, 2),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_VM, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
    };
    // Jump offsets count the instructions to skip, so adding or removing one shifts the targets.
    // The fork test at index 4 skips 6 and lands on index 11, the EAGAIN return; the #else
    // branches keep their slots filled so that this holds.
    sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    // Without this flag the kernel lets only a privileged process install a filter.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return -1;
    return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program);
}

}  // namespace

int main(int argc, char* argv[])
{
    int i = 1;
    bool noFork = false;
    // With "--cpu-seconds 2 -- prog", the option at 1 takes its value at 2, the loop stops at 3
    // and the program is argv[4]. An option that is the last argument has no value and ends as
    // unknown.
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--ignore") == 0 && i + 1 < argc) {
            std::signal(std::atoi(argv[++i]), SIG_IGN);
        } else if (std::strcmp(argv[i], "--block") == 0 && i + 1 < argc) {
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, std::atoi(argv[++i]));
            // SIG_BLOCK adds to the mask, so repeated --block options accumulate.
            sigprocmask(SIG_BLOCK, &set, nullptr);
        } else if (std::strcmp(argv[i], "--file-size-limit") == 0 && i + 1 < argc) {
            rlimit limit = {std::strtoul(argv[i + 1], nullptr, 10), std::strtoul(argv[i + 1], nullptr, 10)};
            ++i;
            // With the signal ignored, a write beyond the limit fails with EFBIG instead of
            // killing the program.
            std::signal(SIGXFSZ, SIG_IGN);
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                return 120;
        } else if (std::strcmp(argv[i], "--cpu-seconds") == 0 && i + 1 < argc) {
            rlim_t seconds = std::strtoul(argv[++i], nullptr, 10);
            rlimit limit = {seconds, seconds + 1};  // SIGXCPU, not SIGKILL, tells why
            if (setrlimit(RLIMIT_CPU, &limit) != 0)
                return 120;
        } else if (std::strcmp(argv[i], "--deny-fork") == 0) {
            noFork = true;
        } else {
            std::fprintf(stderr, "run_restricted: unknown option %s\n", argv[i]);
            return 121;
        }
    }
    // Also true when no "--" was given, since i then equals argc.
    if (i + 1 >= argc)
        return 122;
    if (noFork && denyFork() != 0)
        return 123;
    // The argument list ends with argv's own null pointer. execv does not search PATH and returns
    // only on failure.
    execv(argv[i + 1], argv + i + 1);
    return 124;
}
