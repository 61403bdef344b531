#pragma once

#include "common/helper/ApplicationType.h"

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <string>

namespace helper {

class HelperClient {
public:
    // The program that a process controller starts for a role; empty for roles
    // that are never started that way.
    static std::wstring getProcessName(const ApplicationType& type);

    // The user id of the user at the console. While nobody is logged in it is
    // always kNoConsoleUser, so that comparing successive results shows a
    // change of console session.
    static std::uint32_t GetActiveUserId();
    static constexpr std::uint32_t kNoConsoleUser = 0xFFFFFFFFu;

    // Takes this process's run-once lock on the file (a ".lck" path) and
    // keeps it until the process exits, when the file is removed. False when
    // another process holds it or it cannot be taken. A guard taken before is
    // released first.
    static bool createRunOnceGuard(const boost::filesystem::path& path);
};

}  // namespace helper
