// SPDX-License-Identifier: Apache-2.0
// Opens a job on a PPD fixture the way a filter would, and releases it at scope end.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "kzsettings.h"
#include "test_files.h"

namespace kzsettings_test {

inline std::string fixture(const std::string& name)
{
    return std::string(KZ_SETTINGS_FIXTURES) + "/" + name;
}

// The PPD named, or a copy of it with extra lines at the end when there are any.
class PpdFile {
public:
    explicit PpdFile(const std::string& name, const std::string& extraLines = "")
    {
        if (extraLines.empty()) {
            path_ = fixture(name);
            return;
        }
        dir_ = std::make_unique<kztest::TempDir>();
        path_ = dir_->file(name);
        kztest::writeFile(path_, kztest::readFile(fixture(name)) + extraLines);
    }
    const std::string& path() const { return path_; }

private:
    std::unique_ptr<kztest::TempDir> dir_;
    std::string path_;
};

struct OpenJob {
    PpdFile file;
    ppd_file_t* ppd = nullptr;
    int numOptions = 0;
    cups_option_t* options = nullptr;

    OpenJob(const std::string& name, const char* optionsString, const std::string& extraLines = "")
        : file(name, extraLines)
    {
        setenv("PPD", file.path().c_str(), 1);
        EXPECT_EQ(openJobPpd(&ppd, &numOptions, &options, optionsString), 0) << file.path();
    }
    ~OpenJob() { closeJobPpd(ppd, numOptions, options); }
    OpenJob(const OpenJob&) = delete;
    OpenJob& operator=(const OpenJob&) = delete;
};

}  // namespace kzsettings_test
