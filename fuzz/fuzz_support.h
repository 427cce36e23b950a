// SPDX-License-Identifier: Apache-2.0
// What the fuzz targets share: inputs as real descriptors and streams, and
// checks that stop the run with a reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace kzfuzz {

// Prints why an invariant failed and aborts, so that libFuzzer keeps the input.
[[noreturn]] void fail(const char* what, const std::string& detail = "");

inline void check(bool holds, const char* what, const std::string& detail = "")
{
    if (!holds)
        fail(what, detail);
}

// A memory-backed file holding data, positioned at its start; -1 on failure.
int memoryFile(const uint8_t* data, size_t size);

// The whole content of a descriptor, read from its start.
std::string fileContent(int fd);

}  // namespace kzfuzz
