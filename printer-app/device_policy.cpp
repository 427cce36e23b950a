// SPDX-License-Identifier: Apache-2.0
#include "device_policy.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <cups/http.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "log_escape.h"
#include "unique_fd.h"

namespace kzapp {
namespace {

struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};

}  // namespace

std::string realFolder(const std::string& path)
{
    // Given a null buffer, realpath allocates the result itself, so it has to be released with
    // free. It fails when the path does not exist.
    std::unique_ptr<char, FreeDeleter> real(realpath(path.c_str(), nullptr));
    struct stat info { };
    if (!real || stat(real.get(), &info) != 0 || !S_ISDIR(info.st_mode))
        return {};
    return real.get();
}

namespace {

// The folder a file:// URI names, with every symlink resolved; empty when it
// is not an existing folder.
std::string resolvedFolder(const char* uri)
{
    char scheme[32];
    char userpass[256];
    char host[256];
    char resource[1024];
    int port = 0;
    if (httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof scheme, userpass, sizeof userpass, host, sizeof host,
            &port, resource, sizeof resource)
        < HTTP_URI_STATUS_OK)
        return {};
    // A query (PAPPL's "?ext=") or a host other than this one is not a folder here.
    if (std::strchr(resource, '?') || (host[0] && std::strcmp(host, "localhost") != 0))
        return {};
    return realFolder(resource);
}

// Expects path to be resolved already and resolves only outputFolder. A missing output folder
// contains nothing.
bool insideFolder(const std::string& path, const std::string& outputFolder)
{
    std::unique_ptr<char, FreeDeleter> root(realpath(outputFolder.c_str(), nullptr));
    if (!root)
        return false;
    const std::string base = root.get();
    // The slash test stops names that merely share a beginning: with base "/srv/out", "/srv/out/a"
    // passes but "/srv/outer" has an "e" at index 8 and fails. The root needs its own case because
    // its base already ends in the slash.
    return path == base || (path.compare(0, base.size(), base) == 0 && path[base.size()] == '/')
        || (base == "/" && !path.empty());
}

// A file name from the job's name: printable ASCII that names nothing else.
std::string fileStem(const char* jobName)
{
    std::string stem;
    // Stopping at 120 characters leaves room for the number and ".prn" within common file name
    // limits. The loop works on bytes, so a two-byte UTF-8 letter becomes two underscores.
    for (const char* p = jobName ? jobName : ""; *p && stem.size() < 120; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
            || c == '_' || c == '.' || c == ' ' || c == '+' || c == ',';
        stem += plain ? static_cast<char>(c) : '_';
    }
    // "../a" has become ".._a" by now and ends up as "job.._a": neither hidden nor a way out of
    // the folder. An empty name becomes "job".
    if (stem.empty() || stem[0] == '.')
        stem.insert(0, "job");
    return stem;
}

}  // namespace

// *why is written only when the answer is false.
bool deviceUriAllowed(const char* uri, const std::string& outputFolder, std::string* why)
{
    if (!uri || !*uri) {
        *why = "The printer has no device URI.";
        return false;
    }
    const std::string text = uri;
    // Without a colon the whole text counts as the scheme and is refused below unless it equals a
    // listed name. The comparison is case-sensitive.
    const std::string scheme = text.substr(0, text.find(':'));
    for (const char* network : {"socket", "usb", "ipp", "ipps", "dnssd", "snmp"})
        if (scheme == network)
            return true;
    if (scheme != "file") {
        *why = "Device URIs with the scheme \"" + kzsettings::logEscape(scheme, 64, "\"") + "\" are not taken.";
        return false;
    }
    if (outputFolder.empty()) {
        *why = "Printing to files is off: no output folder is configured.";
        return false;
    }
    const std::string folder = resolvedFolder(uri);
    if (folder.empty() || !insideFolder(folder, outputFolder)) {
        *why
            = "A file:// device must be a folder inside the output folder " + kzsettings::logEscape(outputFolder) + ".";
        return false;
    }
    return true;
}

bool createJobFile(
    const char* uri, const std::string& outputFolder, const char* jobName, std::string* path, std::string* why)
{
    const std::string folder = resolvedFolder(uri);
    if (folder.empty() || outputFolder.empty() || !insideFolder(folder, outputFolder)) {
        *why = "The printer's output folder is not inside the configured output folder.";
        return false;
    }
    // The folder is held open from here, so every attempt below works in this same directory even
    // if its path is renamed meanwhile.
    const kzproc::UniqueFd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir) {
        *why = "Cannot open the output folder: " + std::string(std::strerror(errno));
        return false;
    }
    // The job's name first; should a file of that name be there, the next
    // free "-2", "-3", ...: no job overwrites another's output.
    const std::string stem = fileStem(jobName);
    kzproc::UniqueFd fd;
    std::string file;
    // For the stem "report" this tries "report.prn", "report-2.prn" and so on up to
    // "report-9999.prn".
    for (unsigned attempt = 1; !fd && attempt < 10000; ++attempt) {
        file = stem + (attempt > 1 ? "-" + std::to_string(attempt) : std::string()) + ".prn";
        // O_EXCL checks and creates in one step, so two jobs with the same name cannot both get
        // the file.
        fd.reset(openat(dir.get(), file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0640));
        // Only a name already taken is worth another try; a full disk or missing rights would fail
        // for the next name too.
        if (!fd && errno != EEXIST)
            break;
    }
    // Saved before the message is built, as the string work could change errno.
    const int error = errno;
    if (!fd) {
        *why = "Cannot create the job's file in the output folder: " + std::string(std::strerror(error));
        return false;
    }
    *path = folder + "/" + file;
    return true;
}

}  // namespace kzapp
