#pragma once

#include <string>
#include <vector>

namespace testsupport {

// Runs a program (found on the PATH when the name has no slash) with the
// arguments, without a shell, and waits for it. Returns its exit code, or -1
// when it could not be started or did not exit normally; its standard output
// goes into `output` when given, its standard error stays the test's.
int runProgram(const std::vector<std::string>& arguments, std::string* output = nullptr,
               const std::string& input = std::string());

// Starts a program without waiting; its process id, or -1.
int startProgram(const std::vector<std::string>& arguments);

}  // namespace testsupport
