#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace macos {

// Authorization Services: obtaining administrator rights and running a tool
// with them. Results are the service's status codes.
using OSStatus = std::int32_t;

namespace authorization {

constexpr OSStatus kSuccess = 0;
constexpr OSStatus kInvalidRef = -60002;
constexpr OSStatus kInvalidPointer = -60004;
constexpr OSStatus kDenied = -60005;
constexpr OSStatus kCanceled = -60006;
constexpr OSStatus kToolExecuteFailure = -60031;

constexpr std::uint32_t kFlagDefaults = 0;
constexpr std::uint32_t kFlagInteractionAllowed = 1;
constexpr std::uint32_t kFlagExtendRights = 2;
constexpr std::uint32_t kFlagDestroyRights = 8;

// The right to act as administrator; its value names the tool to run.
constexpr const char* kRightAdmin = "system.privilege.admin";

}  // namespace authorization

struct AuthorizationItem {
    std::string name;
    std::string value;
    std::uint32_t flags = 0;
};
using AuthorizationItemSet = std::vector<AuthorizationItem>;

// An authorization obtained from the service; 0 is none.
using AuthorizationRef = std::uint64_t;

class IAuthorizationServices {
public:
    virtual ~IAuthorizationServices();

    // A new authorization holding the given rights (none for an empty set).
    virtual OSStatus create(const AuthorizationItemSet& rights, const AuthorizationItemSet& environment,
                            std::uint32_t flags, AuthorizationRef* reference) = 0;
    // Obtains the rights for the authorization; the environment may carry a
    // "username" and a "password".
    virtual OSStatus copyRights(AuthorizationRef reference, const AuthorizationItemSet& rights,
                                const AuthorizationItemSet& environment, std::uint32_t flags) = 0;
    // Starts the tool as root and returns once it runs; the tool is not waited
    // for. When `communicationsPipe` is given it receives a stream connected to
    // the tool's standard input and output, which the caller closes.
    virtual OSStatus executeWithPrivileges(AuthorizationRef reference, const std::string& toolPath,
                                           std::uint32_t options, const std::vector<std::string>& arguments,
                                           FILE** communicationsPipe) = 0;
    virtual OSStatus free(AuthorizationRef reference, std::uint32_t flags) = 0;

    // The Linux implementation: a process that already runs as root gets the
    // rights and runs the tool directly; any other process is denied, as no
    // prompt for an administrator's password exists.
    static std::shared_ptr<IAuthorizationServices> create();
};

// The service the program uses; tests install a double. nullptr restores the
// real one. Set at start-up or by tests only.
std::shared_ptr<IAuthorizationServices> authorizationServices();
void setAuthorizationServices(std::shared_ptr<IAuthorizationServices> services);

}  // namespace macos
