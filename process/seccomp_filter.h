// SPDX-License-Identifier: Apache-2.0
// The system calls a sandboxed child loses, as a BPF program compiled by
// libseccomp before the fork, so that the child only has to load it.
#pragma once

#include <vector>

#include <linux/filter.h>

namespace kzproc {

// The filter for a child about to call execve(path, argv, envp) with exactly
// these pointers. Returns false (errno set) when it cannot be compiled.
bool compileSeccompFilter(const char* path, char* const* argv, std::vector<sock_filter>* program);

}  // namespace kzproc
