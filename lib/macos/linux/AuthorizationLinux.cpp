#include "macos/Authorization.h"

#include "macos/ProcessRunner.h"

#include <map>
#include <mutex>

#include <sys/socket.h>
#include <unistd.h>

namespace macos {

namespace {

class AuthorizationServicesLinux final : public IAuthorizationServices {
public:
    OSStatus create(const AuthorizationItemSet& rights, const AuthorizationItemSet& environment, std::uint32_t flags,
                    AuthorizationRef* reference) override {
        if (reference == nullptr) {
            return authorization::kInvalidRef;
        }
        std::lock_guard<std::mutex> lock(_mutex);
        *reference = ++_lastReference;
        _authorized[*reference] = false;
        if (!rights.empty()) {
            return grant(*reference, environment, flags);
        }
        return authorization::kSuccess;
    }

    OSStatus copyRights(AuthorizationRef reference, const AuthorizationItemSet&, const AuthorizationItemSet& environment,
                        std::uint32_t flags) override {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_authorized.count(reference) == 0) {
            return authorization::kInvalidRef;
        }
        return grant(reference, environment, flags);
    }

    OSStatus executeWithPrivileges(AuthorizationRef reference, const std::string& toolPath, std::uint32_t,
                                   const std::vector<std::string>& arguments, FILE** communicationsPipe) override {
        {
            // The lock covers the lookup alone, so starting the tool does not hold up calls on
            // other references.
            std::lock_guard<std::mutex> lock(_mutex);
            const auto it = _authorized.find(reference);
            if (it == _authorized.end()) {
                return authorization::kInvalidRef;
            }
            if (!it->second) {
                return authorization::kDenied;
            }
        }
        IProcessRunner::DetachedOptions options;
        int pair[2] = {-1, -1};
        if (communicationsPipe != nullptr) {
            // A socket pair carries data both ways, which the "r+" stream below needs.
            if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
                return authorization::kToolExecuteFailure;
            }
            options.stdioDescriptor = pair[1];
        }
        const int pid = processRunner()->startDetached(toolPath, arguments, options);
        // This process must give up its copy of the tool's end, or reading the other end would not
        // reach end of file once the tool has gone.
        if (communicationsPipe != nullptr) {
            ::close(pair[1]);
            if (pid < 0) {
                ::close(pair[0]);
                return authorization::kToolExecuteFailure;
            }
            *communicationsPipe = ::fdopen(pair[0], "r+");
            if (*communicationsPipe == nullptr) {
                ::close(pair[0]);
            }
        }
        return pid < 0 ? authorization::kToolExecuteFailure : authorization::kSuccess;
    }

    OSStatus free(AuthorizationRef reference, std::uint32_t) override {
        std::lock_guard<std::mutex> lock(_mutex);
        return _authorized.erase(reference) != 0 ? authorization::kSuccess : authorization::kInvalidRef;
    }

private:
    // Only root holds administrator rights here: there is no prompt through
    // which another user could prove to be an administrator.
    OSStatus grant(AuthorizationRef reference, const AuthorizationItemSet&, std::uint32_t) {
        // Both callers already hold _mutex, which is not recursive, so it must not be locked here.
        if (::geteuid() != 0) {
            return authorization::kDenied;
        }
        _authorized[reference] = true;
        return authorization::kSuccess;
    }

    std::mutex _mutex;
    // Raised before use, so the first reference is 1; freeing one does not make its number
    // available again.
    AuthorizationRef _lastReference = 0;
    std::map<AuthorizationRef, bool> _authorized;
};

}  // namespace

std::shared_ptr<IAuthorizationServices> IAuthorizationServices::create() {
    return std::make_shared<AuthorizationServicesLinux>();
}

}  // namespace macos
