/*
 * Collects facts about the process and the machine; the logon state and the elevation are fixed
 * answers that ask the system nothing.
 */
#include "common/util/ProcessUtils.h"

#include "common/util/Utf.h"
#include "macos/PlatformSerial.h"

namespace common::util {

std::vector<std::string> commandLineArguments(int argc, char** argv) {
    std::vector<std::string> arguments;
    if (argc <= 0 || argv == nullptr) {
        return arguments;
    }
    arguments.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        // A null entry becomes an empty text, so every index still matches argv.
        arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
    }
    return arguments;
}

std::wstring getSystemUUID() {
    return toWideString(macos::platformSerialNumber());
}

LogonState getLogonState() {
    return LogonState::None;
}

bool isForegroundWindowElevated() {
    return false;
}

}  // namespace common::util
