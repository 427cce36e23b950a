// SPDX-License-Identifier: Apache-2.0
// A kzprefilter job run as the scheduler would run it, with a stand-in main
// filter that records its argument vector and a copy of the spool file: the
// black-box tests and the fault table share it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "process_runner.h"
#include "test_files.h"

namespace kzprefiltertest {

const std::string kPrefilter = KZ_PREFILTER;
const std::string kRecorder = KZ_RECORDER;
const std::string kRestricted = KZ_RESTRICTED;
const std::string kOptions = "media=A4 sides=two-sided-long-edge";

inline std::string ppdNaming(const std::string& mainFilter)
{
    return "*PPD-Adobe: \"4.3\"\n*%Test queue\n*ModelName: \"Korvu KZ Test\"\n"
           "*KVMainFilter: \""
        + mainFilter + "\"\n*DefaultPageSize: A4\n";
}

class PrefilterJob : public testing::Test {
protected:
    kztest::TempDir work;
    std::string spoolDir = work.file("spool");
    std::string recordDir = work.file("record");
    std::string ppdPath = work.file("queue.ppd");

    void SetUp() override
    {
        std::filesystem::create_directory(spoolDir);
        std::filesystem::create_directory(recordDir);
        kztest::writeFile(ppdPath, ppdNaming(kRecorder));
    }

    kztest::ProcessSpec launch(const std::string& document, const std::string& options = kOptions)
    {
        kztest::ProcessSpec s;
        s.program = kPrefilter;
        s.argv = {"kz-queue", "17", "alice", "Quarterly report", "2", options};
        s.env = {{"PPD", ppdPath}, {"TMPDIR", spoolDir}, {"KZ_RECORD_DIR", recordDir}};
        s.stdinData = document;
        return s;
    }

    // The same run started through run_restricted with the given options.
    kztest::ProcessSpec restricted(kztest::ProcessSpec s, std::vector<std::string> options)
    {
        options.insert(options.begin(), kRestricted);
        options.push_back("--");
        options.push_back(kPrefilter);
        options.insert(options.end(), s.argv.begin() + 1, s.argv.end());
        s.program = kRestricted;
        s.argv = options;
        return s;
    }

    // A main filter written as a shell script, as an administrator might.
    std::string script(const std::string& name, const std::string& body)
    {
        std::string path = work.file(name);
        kztest::writeFile(path, "#!/bin/sh\n" + body + "\n");
        chmod(path.c_str(), 0755);
        return path;
    }

    bool mainFilterRan() const { return kztest::fileExists(recordDir + "/argv"); }

    std::vector<std::string> mainFilterArgv() const
    {
        std::vector<std::string> args;
        std::string data = kztest::readFile(recordDir + "/argv");
        for (size_t at = 0; at < data.size();) {
            size_t end = data.find('\0', at);
            args.push_back(data.substr(at, end - at));
            at = end + 1;
        }
        return args;
    }

    std::string receivedOptions() const
    {
        auto args = mainFilterArgv();
        return args.size() == 7 ? args[5] : "<" + std::to_string(args.size()) + " arguments>";
    }

    int spoolFilesLeft() const { return kztest::countEntries(spoolDir); }
};

}  // namespace kzprefiltertest
