// SPDX-License-Identifier: Apache-2.0
#include "seccomp_filter.h"

#include <cerrno>
#include <cstdint>
#include <memory>

#include <sched.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <unistd.h>

namespace kzproc {

namespace {

struct ContextRelease {
    void operator()(void* ctx) const { seccomp_release(ctx); }
};
using Context = std::unique_ptr<void, ContextRelease>;

class MemFile {
public:
    MemFile() : fd_(memfd_create("kz-seccomp", MFD_CLOEXEC)) { }
    ~MemFile()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    MemFile(const MemFile&) = delete;
    MemFile& operator=(const MemFile&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Calls a renderer never makes, and which would take it out of its sandbox:
// other processes' memory, the kernel's, mounts and namespaces, keys, modules.
constexpr int kDenied[] = {
    SCMP_SYS(ptrace),
    SCMP_SYS(process_vm_readv),
    SCMP_SYS(process_vm_writev),
    SCMP_SYS(process_madvise),
    SCMP_SYS(pidfd_getfd),
    SCMP_SYS(kcmp),
    SCMP_SYS(mount),
    SCMP_SYS(umount2),
    SCMP_SYS(move_mount),
    SCMP_SYS(open_tree),
    SCMP_SYS(fsopen),
    SCMP_SYS(fsmount),
    SCMP_SYS(fsconfig),
    SCMP_SYS(fspick),
    SCMP_SYS(mount_setattr),
    SCMP_SYS(pivot_root),
    SCMP_SYS(chroot),
    SCMP_SYS(unshare),
    SCMP_SYS(setns),
    SCMP_SYS(bpf),
    SCMP_SYS(perf_event_open),
    SCMP_SYS(userfaultfd),
    SCMP_SYS(io_uring_setup),
    SCMP_SYS(add_key),
    SCMP_SYS(request_key),
    SCMP_SYS(keyctl),
    SCMP_SYS(init_module),
    SCMP_SYS(finit_module),
    SCMP_SYS(delete_module),
    SCMP_SYS(kexec_load),
    SCMP_SYS(kexec_file_load),
    SCMP_SYS(reboot),
    SCMP_SYS(swapon),
    SCMP_SYS(swapoff),
    SCMP_SYS(open_by_handle_at),
    SCMP_SYS(name_to_handle_at),
    SCMP_SYS(fanotify_init),
    SCMP_SYS(acct),
    SCMP_SYS(quotactl),
    SCMP_SYS(syslog),
    SCMP_SYS(socket),  // no socket of any family: the renderer needs none
    SCMP_SYS(socketpair),
    SCMP_SYS(execveat),
};

// Namespaces a clone could open.
constexpr uint64_t kNewNamespaces[]
    = {CLONE_NEWNS, CLONE_NEWUSER, CLONE_NEWNET, CLONE_NEWPID, CLONE_NEWIPC, CLONE_NEWUTS, CLONE_NEWCGROUP};

// One comparison of an argument register. libseccomp's SCMP_A0... macros are
// C compound literals, which C++ does not have.
bool addRule(scmp_filter_ctx ctx, uint32_t action, int call, unsigned int arg, scmp_compare op, scmp_datum_t a,
    scmp_datum_t b = 0)
{
    scmp_arg_cmp compare{};
    compare.arg = arg;
    compare.op = op;
    compare.datum_a = a;
    compare.datum_b = b;
    return seccomp_rule_add_array(ctx, action, call, 1, &compare) == 0;
}

bool addRules(scmp_filter_ctx ctx, const char* path, char* const* argv)
{
    for (int call : kDenied)
        if (seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), call, 0) != 0)
            return false;
    // The one exec the child itself makes passes: the kernel compares the
    // call's pointer arguments with the path and argument vector startChild
    // built before the fork. No flag can say "only the first exec", but these
    // addresses lie in the child's old image, which that very exec replaces:
    // a program in the new image would have to place its own path at the same
    // two addresses, and Landlock still lets it execute only the renderer's
    // own files. Any other exec fails.
    const auto pathValue = static_cast<scmp_datum_t>(reinterpret_cast<uintptr_t>(path));
    const auto argvValue = static_cast<scmp_datum_t>(reinterpret_cast<uintptr_t>(argv));
    if (!addRule(ctx, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(execve), 0, SCMP_CMP_NE, pathValue)
        || !addRule(ctx, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(execve), 1, SCMP_CMP_NE, argvValue))
        return false;
    // Reading the persona is harmless; changing it (no address randomisation, say) is not.
    if (!addRule(ctx, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(personality), 0, SCMP_CMP_NE, 0xffffffffU))
        return false;
    for (uint64_t flag : kNewNamespaces)
        if (!addRule(ctx, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(clone), 0, SCMP_CMP_MASKED_EQ, flag, flag))
            return false;
    // clone3 passes its flags in memory, where seccomp cannot look; glibc
    // falls back to clone on ENOSYS.
    return seccomp_rule_add(ctx, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0;
}

}  // namespace

bool compileSeccompFilter(const char* path, char* const* argv, std::vector<sock_filter>* program)
{
    Context ctx(seccomp_init(SCMP_ACT_ALLOW));
    if (!ctx || !addRules(ctx.get(), path, argv)) {
        errno = EINVAL;
        return false;
    }
    // libseccomp hands its program out only through a descriptor.
    MemFile out;
    if (out.fd() < 0)
        return false;
    int exported = seccomp_export_bpf(ctx.get(), out.fd());
    if (exported != 0) {
        errno = -exported;
        return false;
    }
    off_t size = lseek(out.fd(), 0, SEEK_END);
    if (size <= 0 || size % static_cast<off_t>(sizeof(sock_filter)) != 0) {
        errno = EINVAL;
        return false;
    }
    program->resize(static_cast<size_t>(size) / sizeof(sock_filter));
    if (pread(out.fd(), program->data(), static_cast<size_t>(size), 0) != size) {
        errno = EIO;
        return false;
    }
    return true;
}

}  // namespace kzproc
