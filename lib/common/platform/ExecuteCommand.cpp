#include "common/platform/ExecuteCommand.h"

#include <cstdio>

namespace platform {

std::string ExecuteCommand(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return {};
    }
    std::string output;
    char piece[127];
    std::size_t length = 0;
    while ((length = std::fread(piece, 1, sizeof(piece), pipe)) > 0) {
        output.append(piece, length);
    }
    ::pclose(pipe);
    return output;
}

}  // namespace platform
