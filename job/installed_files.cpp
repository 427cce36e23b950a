// SPDX-License-Identifier: Apache-2.0
#include "installed_files.h"

#include <cerrno>
#include <climits>

#include <unistd.h>

#include "trusted_file.h"
#include "unique_fd.h"

#ifndef KZ_GHOSTSCRIPT
#define KZ_GHOSTSCRIPT "/usr/bin/gs"
#endif
#ifndef KZ_RENDERER
#define KZ_RENDERER "/usr/lib/kzfilters/kzrender"
#endif
#ifndef KZ_PROFILE_DIR
#define KZ_PROFILE_DIR "/usr/share/kzfilters"
#endif

namespace kzjob {
namespace {

constexpr char kProfileName[] = "kz-monochrome.icc";

// Follows /proc/self/exe, so the folder is the running binary's, whatever the working directory:
// /opt/x/prog gives /opt/x/ plus name. Empty when the link cannot be read.
std::string besideThisProgram(const char* name)
{
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return "";
    // readlink adds no terminating zero, so the returned length bounds the string.
    const std::string path(self, static_cast<size_t>(length));
    return path.substr(0, path.rfind('/') + 1) + name;
}

}  // namespace

const char* installedGhostscript()
{
    return KZ_GHOSTSCRIPT;
}

std::string findRenderer()
{
    // Existence alone decides: a file beside the program wins even when not executable, and the
    // installed path is returned untested.
    std::string beside = besideThisProgram("kzrender");
    if (!beside.empty() && access(beside.c_str(), F_OK) == 0)
        return beside;
    return KZ_RENDERER;
}

ProfileLookup findMonochromeProfile()
{
    const std::string installed = std::string(KZ_PROFILE_DIR "/") + kProfileName;
    ProfileLookup lookup;
    for (const std::string& candidate : {besideThisProgram(kProfileName), installed}) {
        kzproc::TrustedFile file = kzproc::openTrustedFile(candidate.c_str());
        // Owns the descriptor, closing it on each way out; callers get only the path.
        const kzproc::UniqueFd checked(file.fd);
        if (checked) {
            lookup.path = candidate;
            return lookup;
        }
        // Only ENOENT without a refusal moves on to the next candidate; EACCES, say, ends the
        // search here.
        if (!file.refusal.empty() || file.error != ENOENT) {
            lookup.candidate = candidate;
            lookup.refusal = file.refusal;
            lookup.error = file.refusal.empty() ? file.error : 0;
            return lookup;
        }
    }
    // Neither file exists: the installed path is the one reported.
    lookup.candidate = installed;
    lookup.error = ENOENT;
    return lookup;
}

}  // namespace kzjob
