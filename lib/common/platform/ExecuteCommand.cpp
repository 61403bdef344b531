/*
 * Starts the command with popen, gathers its output in chunks until fread returns zero, then
 * closes the pipe, which waits for the command to end.
 */
#include "common/platform/ExecuteCommand.h"

#include <cstdio>

namespace platform {

std::string ExecuteCommand(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return {};
    }
    std::string output;
    char chunk[127];
    std::size_t length = 0;
    while ((length = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0) {
        output.append(chunk, length);
    }
    ::pclose(pipe);
    return output;
}

}  // namespace platform
