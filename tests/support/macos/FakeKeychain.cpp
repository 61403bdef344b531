#include "support/macos/FakeKeychain.h"

#include <algorithm>

namespace testsupport {

using macos::KeychainStatus;

KeychainStatus FakeKeychain::deleteGenericPasswords(const std::string& label) {
    calls.push_back("delete " + label);
    if (deleteStatus) {
        return *deleteStatus;
    }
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

const FakeKeychain::Item* FakeKeychain::first(const std::string& label) const {
    for (const Item& item : items) {
        if (item.label == label) {
            return &item;
        }
    }
    return nullptr;
}

}  // namespace testsupport
