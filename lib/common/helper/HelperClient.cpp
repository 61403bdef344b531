#include "common/helper/HelperClient.h"

#include "common/process/FileLock.h"
#include "common/util/Utf.h"
#include "macos/ConsoleUser.h"

#include <memory>

namespace helper {

std::wstring HelperClient::getProcessName(const ApplicationType& type) {
    switch (type) {
        case ApplicationType::Attended: return common::util::toWideString("SolvaneRemoteSupport");
        case ApplicationType::Unattended: return common::util::toWideString("KelvoroRemoteSupportUnattended");
        case ApplicationType::LoggerProcess: return common::util::toWideString("SolvaneRemoteSupportLoggerProcess");
        default: return {};
    }
}

std::uint32_t HelperClient::GetActiveUserId() {
    return macos::consoleUserId().value_or(kNoConsoleUser);
}

namespace {
// Destroyed at exit, which releases the lock and removes its file.
std::unique_ptr<common::FileLock> gRunOnceGuard;
}  // namespace

bool HelperClient::createRunOnceGuard(const boost::filesystem::path& path) {
    gRunOnceGuard = std::make_unique<common::FileLock>(path, false);
    if (gRunOnceGuard->lock()) {
        return true;
    }
    gRunOnceGuard.reset();
    return false;
}

}  // namespace helper
