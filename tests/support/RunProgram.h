#pragma once

#include <string>
#include <vector>

namespace testsupport {

// Runs a program to its end (found on the PATH when the name has no slash)
// with the arguments and a standard input, without a shell (for a
// program that runs alongside the test, see Subprocess). Returns its exit
// code, or -1 when it could not be started or did not exit normally; its
// standard output goes into `output` when given, its standard error stays
// the test's.
int runProgram(const std::vector<std::string>& arguments, std::string* output = nullptr,
               const std::string& input = std::string());

struct RunOptions {
    // A small standard input.
    std::string input;
    // The program's current directory; empty: the test's.
    std::string workingDirectory;
    // Its standard error joins its standard output.
    bool captureErrors = false;
};

// The same, with the options; the output goes into `output`.
int runProgram(const std::vector<std::string>& arguments, const RunOptions& options, std::string* output);

}  // namespace testsupport
