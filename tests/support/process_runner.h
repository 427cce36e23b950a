// Runs a built program as the scheduler would: argument vector, environment,
// standard input, and captures standard output, standard error and its end.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kztest {

struct ProcessSpec {
    std::string program;                                    // path of the executable
    std::vector<std::string> argv;                          // full vector, argv[0] included
    std::map<std::string, std::optional<std::string>> env;  // set, or unset when nullopt
    std::string stdinData;                                  // fed to standard input (ignored if stdinPath set)
    std::string stdinPath;                                  // open this file as standard input instead
    std::string stdoutPath;                                 // send standard output here instead of capturing
    size_t closeStdoutAfter = 0;                            // close the read end after this many bytes (0: never)
};

struct ProcessResult {
    bool exited = false;  // ended normally
    int exitStatus = -1;  // valid when exited
    int termSignal = 0;   // valid when !exited
    std::string out;
    std::string err;
};

ProcessResult runProcess(const ProcessSpec& launch);

// In a child before exec: sets each variable, or unsets it when nullopt.
void applyEnvironment(const std::map<std::string, std::optional<std::string>>& env);

// The lines of a text, each without its newline.
std::vector<std::string> splitLines(const std::string& text);

}  // namespace kztest
