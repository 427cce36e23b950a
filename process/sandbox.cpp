// SPDX-License-Identifier: Apache-2.0
#include "sandbox.h"

#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "landlock_abi.h"

namespace kzproc {

namespace {

int createRuleset(const LandlockRulesetAttr* attr, size_t size, uint32_t flags)
{
    return static_cast<int>(syscall(SYS_landlock_create_ruleset, attr, size, flags));
}

// Everything this ABI can forbid about files.
uint64_t handledFileAccess(int abi)
{
    uint64_t access = (LANDLOCK_ACCESS_FS_MAKE_SYM << 1) - 1;
    if (abi >= 2)
        access |= LANDLOCK_ACCESS_FS_REFER;
    if (abi >= 3)
        access |= kLandlockTruncate;
    if (abi >= 5)
        access |= kLandlockIoctlDev;
    return access;
}

constexpr uint64_t kRead = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
constexpr uint64_t kReadAndRun = kRead | LANDLOCK_ACCESS_FS_EXECUTE;
// Plain files and folders only: no device, socket, pipe or link is made.
constexpr uint64_t kReadWrite = kRead | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR
    | LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG
    | LANDLOCK_ACCESS_FS_REFER | kLandlockTruncate;
// The rights that mean something for a file rather than a folder.
constexpr uint64_t kFileRights = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE
    | LANDLOCK_ACCESS_FS_READ_FILE | kLandlockTruncate | kLandlockIoctlDev;

// A path that does not exist on this machine is left out: nothing to reach there.
void allow(int ruleset, const std::string& path, uint64_t access, uint64_t handled)
{
    int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st;
    if (fstat(fd, &st) == 0) {
        struct landlock_path_beneath_attr rule { };
        rule.allowed_access = access & handled & (S_ISDIR(st.st_mode) ? ~uint64_t{0} : kFileRights);
        rule.parent_fd = fd;
        (void)syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
    }
    close(fd);
}

bool kernelHasSeccompFilters()
{
    uint32_t action = SECCOMP_RET_ERRNO;
    return prctl(PR_GET_SECCOMP, 0, 0, 0, 0) >= 0 && syscall(SYS_seccomp, SECCOMP_GET_ACTION_AVAIL, 0, &action) == 0;
}

}  // namespace

int landlockAbi()
{
    int abi = createRuleset(nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    return abi < 0 ? 0 : abi;
}

Sandbox::Sandbox(const SandboxPolicy& policy) : limits_(policy.limits)
{
    int abi = landlockAbi();
    if (abi == 0) {
        missing_.push_back("this kernel has no Landlock: the files the child reaches are not narrowed");
    } else {
        LandlockRulesetAttr attr{};
        attr.handledAccessFs = handledFileAccess(abi);
        size_t size = sizeof attr.handledAccessFs;
        if (abi >= 4) {
            // No rule allows a port: no TCP bind or connect at all.
            attr.handledAccessNet = kLandlockBindTcp | kLandlockConnectTcp;
            size = sizeof attr.handledAccessFs + sizeof attr.handledAccessNet;
        } else {
            missing_.push_back("Landlock ABI " + std::to_string(abi)
                + " has no network rules: seccomp alone keeps the child off the network");
        }
        if (abi >= 6) {
            attr.scoped = kLandlockScopeAbstractUnixSocket | kLandlockScopeSignal;
            size = sizeof attr;
        } else {
            missing_.push_back("Landlock ABI " + std::to_string(abi)
                + " has no scoping: the child's signals and abstract sockets are not narrowed");
        }
        ruleset_ = createRuleset(&attr, size, 0);
        if (ruleset_ < 0) {
            missing_.push_back("Landlock refused the rules (" + std::to_string(errno)
                + "): the files the child reaches are not narrowed");
        } else {
            for (const std::string& path : policy.readAndRun)
                allow(ruleset_, path, kReadAndRun, attr.handledAccessFs);
            for (const std::string& path : policy.readOnly)
                allow(ruleset_, path, kRead, attr.handledAccessFs);
            for (const std::string& path : policy.readWrite)
                allow(ruleset_, path, kReadWrite, attr.handledAccessFs);
        }
    }
    seccomp_ = kernelHasSeccompFilters();
    if (!seccomp_)
        missing_.push_back("this kernel has no seccomp filters: the child's system calls are not narrowed");
}

namespace {

// A limit lowered to ours, never raised above what the parent was given.
bool lowerLimit(int resource, rlim_t soft, rlim_t hard)
{
    struct rlimit current;
    if (getrlimit(resource, &current) != 0)
        return false;
    struct rlimit wanted;
    wanted.rlim_max = current.rlim_max < hard ? current.rlim_max : hard;
    wanted.rlim_cur = soft < wanted.rlim_max ? soft : wanted.rlim_max;
    return setrlimit(resource, &wanted) == 0;
}

// After the soft CPU limit's SIGXCPU, a child that ignores it is killed this much later.
constexpr rlim_t kCpuGraceSeconds = 5;

}  // namespace

int enterSandbox(const Sandbox& sandbox, const std::vector<struct sock_filter>& seccompFilter)
{
    // Without it an unprivileged process may not load a filter, and a setuid
    // program could gain rights the sandbox does not see.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return errno;
    const SandboxLimits& limits = sandbox.limits();
    if (!lowerLimit(RLIMIT_AS, limits.addressSpaceBytes, limits.addressSpaceBytes)
        || !lowerLimit(RLIMIT_FSIZE, limits.fileSizeBytes, limits.fileSizeBytes)
        || !lowerLimit(RLIMIT_CPU, limits.cpuSeconds, limits.cpuSeconds + kCpuGraceSeconds)
        // A limit's signal would dump the job's memory, and with it the document, into a core file.
        || !lowerLimit(RLIMIT_CORE, 0, 0))
        return errno;
    if (sandbox.landlockRuleset() >= 0 && syscall(SYS_landlock_restrict_self, sandbox.landlockRuleset(), 0) != 0)
        return errno;
    if (!seccompFilter.empty()) {
        struct sock_fprog program { };
        program.len = static_cast<unsigned short>(seccompFilter.size());
        program.filter = const_cast<struct sock_filter*>(seccompFilter.data());
        if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) != 0)
            return errno;
    }
    return 0;
}

Sandbox::~Sandbox()
{
    if (ruleset_ >= 0)
        close(ruleset_);
}

}  // namespace kzproc
