// SPDX-License-Identifier: Apache-2.0
// A sandbox for a child that reads untrusted input: Landlock narrows the
// files it reaches (and, with newer kernels, TCP, signals and abstract
// sockets), seccomp takes away the system calls it never needs, and resource
// limits bound its memory, file size and CPU time (and it dumps no core).
// Prepared in the parent, applied by startChild between fork and exec; a
// layer the kernel lacks is left out and named, never silently.
#pragma once

#include <string>
#include <vector>

#include <linux/filter.h>
#include <sys/resource.h>

namespace kzproc {

struct SandboxLimits {
    rlim_t addressSpaceBytes;
    rlim_t fileSizeBytes;
    rlim_t cpuSeconds;
};

struct SandboxPolicy {
    std::vector<std::string> readAndRun;  // files and folders it may read and execute from
    std::vector<std::string> readOnly;    // files and folders it may only read
    std::vector<std::string> readWrite;   // folders it may read, write, create and remove in
    SandboxLimits limits;
};

class Sandbox {
public:
    explicit Sandbox(const SandboxPolicy& policy);
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    // One sentence per layer this kernel cannot give, for a DEBUG line.
    const std::vector<std::string>& missingLayers() const { return missing_; }

    // For startChild.
    int landlockRuleset() const { return ruleset_; }
    bool seccompAvailable() const { return seccomp_; }
    const SandboxLimits& limits() const { return limits_; }

private:
    int ruleset_ = -1;
    bool seccomp_ = false;
    SandboxLimits limits_;
    std::vector<std::string> missing_;
};

// The Landlock ABI of the running kernel; 0 without Landlock.
int landlockAbi();

// In the child, after fork and right before its exec: sets no_new_privs, the
// limits, the Landlock rules and the seccomp filter (empty: none), in that
// order, with async-signal-safe calls only. Returns 0, or the errno of the
// step that failed; the child must then not run the program.
int enterSandbox(const Sandbox& sandbox, const std::vector<struct sock_filter>& seccompFilter);

}  // namespace kzproc
