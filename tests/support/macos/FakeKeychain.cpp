/*
 * Answers keychain calls from two lists, one of generic and one of internet password items, which
 * the test can also fill or inspect directly. Each call is recorded first, then a scripted status,
 * where that call has one, ends it before the lists are consulted. Otherwise the lists decide the
 * result, and output parameters are written just on the paths that reach a matching item.
 */
#include "support/macos/FakeKeychain.h"

#include <algorithm>

namespace testsupport {

using macos::KeychainStatus;

KeychainStatus FakeKeychain::deleteGenericPasswords(const std::string& label) {
    calls.push_back("delete " + label);
    // A scripted Success also returns here, so the items stay in place although the caller is told
    // the deletion worked.
    if (deleteStatus) {
        return *deleteStatus;
    }
    // The size before the erase tells whether anything matched. Items sharing the label go
    // together: three items with two matches leave one and give Success.
    const auto before = items.size();
    items.erase(std::remove_if(items.begin(), items.end(), [&](const Item& item) { return item.label == label; }),
                items.end());
    return items.size() == before ? KeychainStatus::ItemNotFound : KeychainStatus::Success;
}

KeychainStatus FakeKeychain::addGenericPassword(const std::string& label, const std::string& account,
                                                const std::string& data) {
    calls.push_back("add " + label + " " + account);
    if (addStatus) {
        return *addStatus;
    }
    // Label and account together identify an item, so a second account under the same label is
    // accepted. The data plays no part: the same pair with new data is still a duplicate, and the
    // stored data is kept.
    for (const Item& item : items) {
        if (item.label == label && item.account == account) {
            return KeychainStatus::DuplicateItem;
        }
    }
    items.push_back({label, account, data});
    return KeychainStatus::Success;
}

KeychainStatus FakeKeychain::findGenericPasswordAccount(const std::string& label, std::string& account) const {
    calls.push_back("findAccount " + label);
    if (findAccountStatus) {
        return *findAccountStatus;
    }
    const Item* item = first(label);
    if (item == nullptr) {
        return KeychainStatus::ItemNotFound;
    }
    account = item->account;
    return KeychainStatus::Success;
}

KeychainStatus FakeKeychain::findGenericPasswordData(const std::string& label, std::string& data) const {
    calls.push_back("findData " + label);
    if (findDataStatus) {
        return *findDataStatus;
    }
    const Item* item = first(label);
    if (item == nullptr) {
        return KeychainStatus::ItemNotFound;
    }
    data = item->data;
    return KeychainStatus::Success;
}

KeychainStatus FakeKeychain::addInternetPassword(const macos::InternetPasswordAttributes& attributes,
                                                 const std::string& data) {
    calls.push_back("addInternet " + attributes.server + " " + attributes.account);
    // Unlike generic items, these are not checked for duplicates; of two equal entries,
    // findInternetPassword() returns the data of the older one.
    internetItems.push_back({attributes, data});
    return KeychainStatus::Success;
}

KeychainStatus FakeKeychain::findInternetPasswordAttributes(
    macos::KeychainProtocol protocol, std::vector<macos::InternetPasswordAttributes>& found) const {
    calls.push_back("findInternetAttributes");
    if (findInternetAttributesStatus) {
        return *findInternetAttributesStatus;
    }
    // Matches are gathered in a local list so that the caller's vector stays as it was when
    // nothing is found. On success its former contents are replaced, not added to.
    std::vector<macos::InternetPasswordAttributes> matching;
    for (const InternetItem& item : internetItems) {
        if (item.attributes.protocol == protocol) {
            matching.push_back(item.attributes);
        }
    }
    if (matching.empty()) {
        return KeychainStatus::ItemNotFound;
    }
    found = std::move(matching);
    return KeychainStatus::Success;
}

KeychainStatus FakeKeychain::findInternetPassword(const std::string& server, const std::string& account,
                                                  std::uint16_t port, macos::KeychainProtocol protocol,
                                                  std::string& data) const {
    calls.push_back("findInternet " + server + " " + account + " " + std::to_string(port));
    // The script is keyed by account alone, so it applies whatever the server, port or protocol,
    // and it returns without touching data, even for Success.
    if (const auto scripted = internetPasswordStatus.find(account); scripted != internetPasswordStatus.end()) {
        return scripted->second;
    }
    for (const InternetItem& item : internetItems) {
        const auto& a = item.attributes;
        // Port 0 in the query matches any port: an item on 8080 is found by 0 or 8080, but not by
        // 80.
        if (a.server == server && a.account == account && a.protocol == protocol && (port == 0 || a.port == port)) {
            data = item.data;
            return KeychainStatus::Success;
        }
    }
    return KeychainStatus::ItemNotFound;
}

// Returns the oldest item with the label, or null. The pointer refers into the items vector, so it
// must be used before that vector changes; both callers copy a field from it at once.
const FakeKeychain::Item* FakeKeychain::first(const std::string& label) const {
    for (const Item& item : items) {
        if (item.label == label) {
            return &item;
        }
    }
    return nullptr;
}

}  // namespace testsupport
