#pragma once

#include "macos/Authorization.h"

#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// Authorization Services that answer with scripted statuses and record what
// they were asked.
class ScriptedAuthorization : public macos::IAuthorizationServices {
public:
    macos::OSStatus createStatus = macos::authorization::kSuccess;
    macos::OSStatus copyStatus = macos::authorization::kSuccess;
    macos::OSStatus executeStatus = macos::authorization::kSuccess;

    struct Recorded {
        macos::AuthorizationItemSet createRights;
        macos::AuthorizationItemSet createEnvironment;
        std::uint32_t createFlags = 0;
        macos::AuthorizationItemSet copiedRights;
        macos::AuthorizationItemSet copyEnvironment;
        std::uint32_t copyFlags = 0;
        bool copied = false;
        std::string executedTool;
        std::vector<std::string> executedArguments;
        bool executed = false;
        bool pipeRequested = false;
        std::uint32_t freeFlags = 0;
        bool freed = false;
    } recorded;

    macos::OSStatus create(const macos::AuthorizationItemSet& rights, const macos::AuthorizationItemSet& environment,
                           std::uint32_t flags, macos::AuthorizationRef* reference) override {
        recorded.createRights = rights;
        recorded.createEnvironment = environment;
        recorded.createFlags = flags;
        if (createStatus == macos::authorization::kSuccess) {
            *reference = 7;
        }
        return createStatus;
    }
    macos::OSStatus copyRights(macos::AuthorizationRef, const macos::AuthorizationItemSet& rights,
                               const macos::AuthorizationItemSet& environment, std::uint32_t flags) override {
        recorded.copied = true;
        recorded.copiedRights = rights;
        recorded.copyEnvironment = environment;
        recorded.copyFlags = flags;
        return copyStatus;
    }
    macos::OSStatus executeWithPrivileges(macos::AuthorizationRef, const std::string& toolPath, std::uint32_t,
                                          const std::vector<std::string>& arguments,
                                          FILE** communicationsPipe) override {
        recorded.executed = true;
        recorded.executedTool = toolPath;
        recorded.executedArguments = arguments;
        recorded.pipeRequested = communicationsPipe != nullptr;
        return executeStatus;
    }
    macos::OSStatus free(macos::AuthorizationRef, std::uint32_t flags) override {
        recorded.freed = true;
        recorded.freeFlags = flags;
        return macos::authorization::kSuccess;
    }
};


}  // namespace testsupport
