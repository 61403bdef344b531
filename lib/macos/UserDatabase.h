#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace macos {

// A user account as the identity services describe it.
struct UserIdentity {
    std::string posixName;
    std::uint32_t uid = 0;
    std::string homeFolder;
    // System and service accounts: not shown in login windows, never a person.
    bool hidden = false;
};

// The identity authority of the machine: the local user accounts, and the
// account behind a user id.
class IUserDatabase {
public:
    virtual ~IUserDatabase();

    // The local accounts, in the order the local database holds them, hidden
    // ones included (the caller decides).
    virtual std::vector<UserIdentity> localUsers() = 0;

    // The account of a user id, as the password database gives it.
    virtual std::optional<UserIdentity> userById(std::uint32_t uid) = 0;

    // The Linux implementation: local accounts from /etc/passwd (under the
    // system root), real users being those in the UID_MIN..UID_MAX range of
    // /etc/login.defs with a login shell.
    static std::shared_ptr<IUserDatabase> create();
};

// The database the program uses; tests install a double. nullptr restores the
// real one. Set at start-up or by tests only.
std::shared_ptr<IUserDatabase> userDatabase();
void setUserDatabase(std::shared_ptr<IUserDatabase> database);

}  // namespace macos
