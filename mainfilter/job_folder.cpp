// SPDX-License-Identifier: Apache-2.0
#include "job_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace kzmain {

int createJobFolder(std::string* path)
{
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the folder would land in the root directory.
    std::string parent = base && *base ? base : "/tmp";
    std::string pattern = parent + "/kzmainfilter-XXXXXX";
    // mkdtemp writes the final name over the X characters, so it needs a writable copy that ends
    // in a null byte.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) {
        std::fprintf(
            stderr, "ERROR: cannot create a temporary folder in %s: %s\n", parent.c_str(), std::strerror(errno));
        return -1;
    }
    *path = name.data();
    return 0;
}

void removeJobFolder(const std::string& path)
{
    // Links inside are removed, never followed.
    std::error_code ignored;
    // With the error code argument, a failed removal is ignored and does not throw.
    std::filesystem::remove_all(path, ignored);
}

}  // namespace kzmain
