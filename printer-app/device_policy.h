// SPDX-License-Identifier: Apache-2.0
// Which device URIs a printer may be given, and the files a folder device
// prints into.
#pragma once

#include <string>

namespace kzapp {

// True when a printer may print to uri. socket://, usb://, ipp(s)://, and the
// dnssd:// and snmp:// URIs PAPPL's discovery offers are taken as they are;
// file:// only when it names outputFolder itself or a folder inside it (after
// every symlink is resolved), and never when outputFolder is empty. A file
// device is a folder: each job gets a new file of its own in it.
bool deviceUriAllowed(const char* uri, const std::string& outputFolder, std::string* why);

// path with every symlink resolved, when it is an existing folder; else empty.
std::string realFolder(const std::string& path);

// Creates a new, empty file for one job in the folder a file:// uri names
// (checked again as deviceUriAllowed does): named after the job, never
// through a symlink, never over another job's file. *path is its full path.
bool createJobFile(
    const char* uri, const std::string& outputFolder, const char* jobName, std::string* path, std::string* why);

}  // namespace kzapp
