// SPDX-License-Identifier: Apache-2.0
// Temporary folders and whole-file reads and writes for tests.
#pragma once

#include <string>

namespace kztest {

// A fresh folder under TMPDIR (or /tmp), removed with everything in it at scope end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void writeFile(const std::string& path, const std::string& data);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);
// Number of entries in a folder, "." and ".." not counted.
int countEntries(const std::string& dir);

}  // namespace kztest
