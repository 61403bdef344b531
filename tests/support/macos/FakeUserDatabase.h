#pragma once

#include "macos/UserDatabase.h"

#include <memory>
#include <vector>

namespace testsupport {

// A user database holding the accounts a test gives it.
class FakeUserDatabase : public macos::IUserDatabase {
public:
    std::vector<macos::UserIdentity> users;

    std::vector<macos::UserIdentity> localUsers() override { return users; }
    std::optional<macos::UserIdentity> userById(std::uint32_t uid) override {
        for (const auto& user : users) {
            if (user.uid == uid) {
                return user;
            }
        }
        return std::nullopt;
    }
};


}  // namespace testsupport
