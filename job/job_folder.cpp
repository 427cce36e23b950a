// SPDX-License-Identifier: Apache-2.0
#include "job_folder.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace kzjob {

JobFolder::~JobFolder()
{
    // Set only once mkdtemp has succeeded, so a failed create leaves nothing to remove.
    if (path_.empty())
        return;
    // With an error_code, a failed removal does not throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

bool JobFolder::create(const std::string& parent, const std::string& prefix)
{
    std::string pattern = parent + "/" + prefix + "-XXXXXX";
    // mkdtemp overwrites the six X in place, hence a writable copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data()))
        return false;
    path_ = name.data();
    return true;
}

std::string temporaryFolder()
{
    const char* base = std::getenv("TMPDIR");
    return base && *base ? base : "/tmp";
}

}  // namespace kzjob
