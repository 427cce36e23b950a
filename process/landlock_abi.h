// SPDX-License-Identifier: Apache-2.0
// What the Landlock ABIs after the one in the build machine's kernel headers
// add. The kernel takes the ruleset's size from the caller, so a program
// built against older headers can still ask a newer kernel for more; the
// values are the kernel's own and never change.
#pragma once

#include <cstdint>

namespace kzproc {

struct LandlockRulesetAttr {
    uint64_t handledAccessFs;
    uint64_t handledAccessNet;  // ABI 4
    uint64_t scoped;            // ABI 6
};

constexpr uint64_t kLandlockTruncate = 1ULL << 14;                // ABI 3
constexpr uint64_t kLandlockIoctlDev = 1ULL << 15;                // ABI 5
constexpr uint64_t kLandlockBindTcp = 1ULL << 0;                  // ABI 4
constexpr uint64_t kLandlockConnectTcp = 1ULL << 1;               // ABI 4
constexpr uint64_t kLandlockScopeAbstractUnixSocket = 1ULL << 0;  // ABI 6
constexpr uint64_t kLandlockScopeSignal = 1ULL << 1;              // ABI 6

}  // namespace kzproc
