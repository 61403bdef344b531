#pragma once

#include <string>

namespace common {

class CommandLineArgs {
public:
    // The command-line form of a parameter: "-" followed by its name.
    static std::string getParamString(const char* name) { return std::string("-") + (name != nullptr ? name : ""); }
};

}  // namespace common
