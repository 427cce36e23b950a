// SPDX-License-Identifier: Apache-2.0
#include "renderer_sandbox.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

#include "trusted_file.h"

#ifndef KZ_SANDBOX_CONFIG
#define KZ_SANDBOX_CONFIG "/etc/kzfilters/sandbox.conf"
#endif

namespace kzproc {

namespace {

// What Ghostscript reads on Debian (found by tracing it on PostScript and
// PDF jobs): the dynamic linker's cache and its libraries, its resources,
// fonts through fontconfig, colour profiles, the paper size. Landlock checks
// the file a link leads to: fontconfig's /etc/fonts/conf.d holds links into
// /usr/share/fontconfig, without which its aliases (Arial to Liberation
// Sans, say) are lost.
const char* const kGhostscriptReadsAndRuns[] = {"/usr/lib", "/lib", "/lib64", "/usr/lib64"};
const char* const kGhostscriptReads[] = {
    "/etc/ld.so.cache",
    "/usr/share/ghostscript",
    "/var/lib/ghostscript",
    "/etc/ghostscript",
    "/usr/share/fonts",
    "/usr/local/share/fonts",
    "/etc/fonts",
    "/usr/share/fontconfig",
    "/var/cache/fontconfig",
    "/usr/share/color/icc",
    "/usr/share/poppler",
    "/etc/papersize",
    "/usr/share/locale",
    "/etc/locale.alias",
    "/dev/null",
    "/dev/urandom",
};

constexpr rlim_t kMiB = 1024 * 1024;
constexpr size_t kMostConfigBytes = 65536;

bool readNumber(std::istringstream* words, rlim_t* value)
{
    std::string word;
    if (!(*words >> word) || word.empty() || word.find_first_not_of("0123456789") != std::string::npos
        || word.size() > 9)
        return false;
    *value = static_cast<rlim_t>(std::strtoull(word.c_str(), nullptr, 10));
    return *value > 0;
}

void readConfig(const std::string& text, SandboxPolicy* policy, std::vector<std::string>* notes)
{
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string key;
        if (!(words >> key))
            continue;
        // A line is taken whole or not at all.
        rlim_t value = 0;
        std::string folder;
        bool ok = key == "read" ? static_cast<bool>(words >> folder) && folder[0] == '/' : readNumber(&words, &value);
        std::string rest;
        ok = ok && !(words >> rest);
        if (ok && key == "read")
            policy->readOnly.push_back(folder);
        else if (ok && key == "address-space-mib")
            policy->limits.addressSpaceBytes = value * kMiB;
        else if (ok && key == "file-size-mib")
            policy->limits.fileSizeBytes = value * kMiB;
        else if (ok && key == "cpu-seconds")
            policy->limits.cpuSeconds = value;
        else
            notes->push_back("line " + std::to_string(number) + " of the sandbox configuration is not understood");
    }
}

// The configuration's text, when it exists and no one but root (or the
// user we run as) can have written it.
std::string trustedConfigText(std::vector<std::string>* notes)
{
    TrustedFile file = openTrustedFile(KZ_SANDBOX_CONFIG);
    if (!file.refusal.empty()) {
        notes->push_back(
            "the sandbox configuration " + std::string(KZ_SANDBOX_CONFIG) + " is left out: " + file.refusal);
        return "";
    }
    // Without the file the defaults hold; a file we cannot read is the
    // administrator's additions lost, and said so.
    auto unread = [&](int error) {
        if (error != ENOENT)
            notes->push_back("the sandbox configuration " + std::string(KZ_SANDBOX_CONFIG)
                + " cannot be read: " + std::strerror(error));
        return std::string();
    };
    if (file.fd < 0)
        return unread(file.error);
    // The checked file itself, opened for reading through its O_PATH descriptor.
    std::string text;
    int fd = open(("/proc/self/fd/" + std::to_string(file.fd)).c_str(), O_RDONLY | O_CLOEXEC);
    int error = errno;
    close(file.fd);
    if (fd < 0)
        return unread(error);
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0 && text.size() <= kMostConfigBytes)
        text.append(buffer, static_cast<size_t>(n));
    error = errno;
    close(fd);
    if (n < 0)
        return unread(error);
    // Cut short, its last line could say another number: none of it is taken.
    if (text.size() > kMostConfigBytes) {
        notes->push_back("the sandbox configuration " + std::string(KZ_SANDBOX_CONFIG) + " is left out: it is over "
            + std::to_string(kMostConfigBytes / 1024) + " KiB");
        return "";
    }
    return text;
}

}  // namespace

SandboxPolicy rendererPolicyWith(const RendererJob& job, const std::string& configText, std::vector<std::string>* notes)
{
    SandboxPolicy policy;
    policy.limits = {kRendererAddressSpaceMiB * kMiB, kRendererFileSizeMiB * kMiB, kRendererCpuSeconds};
    policy.readAndRun.push_back(job.program);
    policy.readAndRun.insert(
        policy.readAndRun.end(), std::begin(kGhostscriptReadsAndRuns), std::end(kGhostscriptReadsAndRuns));
    policy.readOnly.insert(policy.readOnly.end(), std::begin(kGhostscriptReads), std::end(kGhostscriptReads));
    policy.readOnly.insert(policy.readOnly.end(), job.inputFiles.begin(), job.inputFiles.end());
    policy.readWrite.push_back(job.folder);
    readConfig(configText, &policy, notes);
    return policy;
}

SandboxPolicy rendererPolicy(const RendererJob& job, std::vector<std::string>* notes)
{
    return rendererPolicyWith(job, trustedConfigText(notes), notes);
}

}  // namespace kzproc
