// SPDX-License-Identifier: Apache-2.0
// Ghostscript's sandbox on both paths: what it needs to read (kept here, in
// one list), what the administrator adds in the sandbox configuration, and
// the job's own files.
#pragma once

#include <string>
#include <vector>

#include "sandbox.h"

namespace kzproc {

// Generous: a long job of big pages stays far below them.
constexpr rlim_t kRendererAddressSpaceMiB = 4096;
constexpr rlim_t kRendererFileSizeMiB = 2048;
constexpr rlim_t kRendererCpuSeconds = 1800;

struct RendererJob {
    std::string program;                  // Ghostscript itself
    std::string folder;                   // the job's private folder: read and write
    std::vector<std::string> inputFiles;  // the document, our profile: read only
};

// The policy for one job. The configuration (its path built in) is read only
// when it passes the ownership rule of trusted_file.h; its lines:
//   read FOLDER              another folder Ghostscript may read (fonts)
//   address-space-mib N      the limits
//   file-size-mib N
//   cpu-seconds N
// '#' starts a comment. What could not be taken from it is added to *notes.
SandboxPolicy rendererPolicy(const RendererJob& job, std::vector<std::string>* notes);

// The same, from a configuration's text, for the tests.
SandboxPolicy rendererPolicyWith(
    const RendererJob& job, const std::string& configText, std::vector<std::string>* notes);

}  // namespace kzproc
