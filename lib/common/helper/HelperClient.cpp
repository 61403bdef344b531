/*
 * Answers which program to start for a role and which user is at the console, turning an absent
 * console user into a fixed number.
 */
#include "common/helper/HelperClient.h"

#include "common/util/Utf.h"
#include "macos/ConsoleUser.h"

namespace helper {

std::wstring HelperClient::getProcessName(const ApplicationType& type) {
    switch (type) {
        // The same text that GetApplicationName gives for AttendedUi, not for Attended.
        case ApplicationType::Attended: return common::util::toWideString("SolvaneRemoteSupport");
        case ApplicationType::Unattended: return common::util::toWideString("KelvoroRemoteSupportUnattended");
        case ApplicationType::LoggerProcess: return common::util::toWideString("SolvaneRemoteSupportLoggerProcess");
        default: return {};
    }
}

std::uint32_t HelperClient::GetActiveUserId() {
    return macos::consoleUserId().value_or(kNoConsoleUser);
}

}  // namespace helper
