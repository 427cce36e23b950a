// SPDX-License-Identifier: Apache-2.0
// The job's private folder (mode 0700), Ghostscript's TMPDIR on every pass:
// with -dSAFER a document may list, read, write and delete files in its
// temporary folder, so it gets a fresh one of its own, and nothing a
// document writes there outlives the job.
#pragma once

#include <string>

namespace kzjob {

class JobFolder {
public:
    JobFolder() = default;
    ~JobFolder();  // removes the folder and everything in it, links never followed
    JobFolder(const JobFolder&) = delete;
    JobFolder& operator=(const JobFolder&) = delete;

    // Makes it inside parent as prefix-XXXXXX; false with errno.
    bool create(const std::string& parent, const std::string& prefix);
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The folder a job's private folder goes into: TMPDIR, else /tmp.
std::string temporaryFolder();

}  // namespace kzjob
