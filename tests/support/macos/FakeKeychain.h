#pragma once

#include "macos/Keychain.h"

#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// Generic password items held in memory, in the order they were added. A
// test can script the status of each kind of call; every call is recorded.
class FakeKeychain final : public macos::IKeychain {
public:
    struct Item {
        std::string label;
        std::string account;
        std::string data;
    };

    macos::KeychainStatus deleteGenericPasswords(const std::string& label) override;
    macos::KeychainStatus addGenericPassword(const std::string& label, const std::string& account,
                                             const std::string& data) override;
    macos::KeychainStatus findGenericPasswordAccount(const std::string& label,
                                                     std::string& account) const override;
    macos::KeychainStatus findGenericPasswordData(const std::string& label, std::string& data) const override;

    std::vector<Item> items;

    // When set, the call does nothing and returns this status.
    std::optional<macos::KeychainStatus> deleteStatus;
    std::optional<macos::KeychainStatus> addStatus;
    std::optional<macos::KeychainStatus> findAccountStatus;
    std::optional<macos::KeychainStatus> findDataStatus;

    // "delete label", "add label account", "findAccount label", "findData label".
    mutable std::vector<std::string> calls;

private:
    const Item* first(const std::string& label) const;
};

}  // namespace testsupport
