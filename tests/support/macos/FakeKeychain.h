#pragma once

#include "macos/Keychain.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// Generic and internet password items held in memory, in the order they were
// added. A test can script the status of each kind of call; every call is
// recorded.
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
    macos::KeychainStatus addInternetPassword(const macos::InternetPasswordAttributes& attributes,
                                              const std::string& data) override;
    macos::KeychainStatus findInternetPasswordAttributes(
        macos::KeychainProtocol protocol, std::vector<macos::InternetPasswordAttributes>& found) const override;
    macos::KeychainStatus findInternetPassword(const std::string& server, const std::string& account,
                                               std::uint16_t port, macos::KeychainProtocol protocol,
                                               std::string& data) const override;

    struct InternetItem {
        macos::InternetPasswordAttributes attributes;
        std::string data;
    };

    std::vector<Item> items;
    std::vector<InternetItem> internetItems;

    // When set, the call does nothing and returns this status.
    std::optional<macos::KeychainStatus> deleteStatus;
    std::optional<macos::KeychainStatus> addStatus;
    std::optional<macos::KeychainStatus> findAccountStatus;
    std::optional<macos::KeychainStatus> findDataStatus;
    std::optional<macos::KeychainStatus> findInternetAttributesStatus;
    // The status of fetching the internet password of one account.
    std::map<std::string, macos::KeychainStatus> internetPasswordStatus;

    // "delete label", "add label account", "findAccount label", "findData label",
    // "addInternet server account", "findInternetAttributes",
    // "findInternet server account port".
    mutable std::vector<std::string> calls;

private:
    const Item* first(const std::string& label) const;
};

}  // namespace testsupport
