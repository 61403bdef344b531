#pragma once

#include "common/helper/ApplicationType.h"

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
};

}  // namespace helper
