/*
 * Starts a tool as administrator through one short-lived authorization: create it without rights,
 * extend it with the admin right, run the tool, free it. A failing step before the run sets the
 * returned status and keeps the tool from being started.
 */
#include "common/util/Privileges.h"

#include <cstring>
#include <string>
#include <vector>

namespace common::util {

namespace auth = macos::authorization;

macos::OSStatus executeWithPrivileges(const char* userName, const char* password, const char* toolPath,
                                      char* const* arguments, FILE** communicationsPipe) {
    if (toolPath == nullptr) {
        return auth::kInvalidPointer;
    }
    macos::AuthorizationItemSet environment;
    // A password without a user name is ignored.
    if (userName != nullptr) {
        environment.push_back({"username", std::string(userName, std::strlen(userName)), 0});
        if (password != nullptr) {
            environment.push_back({"password", std::string(password, std::strlen(password)), 0});
        }
    }
    const macos::AuthorizationItemSet rights = {{auth::kRightAdmin, std::string(toolPath, std::strlen(toolPath)), 0}};

    const auto services = macos::authorizationServices();
    macos::AuthorizationRef reference = 0;
    macos::OSStatus status = services->create({}, environment, auth::kFlagDefaults, &reference);
    // There is no authorization to free yet, so this is the one failure after the null check that
    // returns early.
    if (status != auth::kSuccess) {
        return status;
    }
    // Asking for a named user's rights must never open a dialog.
    const std::uint32_t flags =
        auth::kFlagExtendRights | (userName == nullptr ? auth::kFlagInteractionAllowed : auth::kFlagDefaults);
    status = services->copyRights(reference, rights, environment, flags);
    if (status == auth::kSuccess) {
        std::vector<std::string> argumentList;
        for (char* const* argument = arguments; argument != nullptr && *argument != nullptr; ++argument) {
            argumentList.emplace_back(*argument);
        }
        status = services->executeWithPrivileges(reference, toolPath, 0, argumentList, communicationsPipe);
    }
    // Freed after success and refusal alike; destroying the rights keeps a later request from
    // reusing them. The result of this call is not looked at, so status still tells about the
    // tool.
    services->free(reference, auth::kFlagDestroyRights);
    return status;
}

}  // namespace common::util
