/*
 * Keeps credentials as generic password items of the keychain, converting between the callers'
 * wide strings and the keychain's narrow ones at this boundary. Saving deletes the label's items
 * and then adds a new one; loading looks up the account and then the password, both by label. The
 * only state is the shared keychain object.
 */
#include "common/credentialstorage/CredentialStorage.h"

#include "common/util/Utf.h"
#include "macos/Keychain.h"

namespace common::credentialstorage {

ICredentialStorage::~ICredentialStorage() = default;

std::unique_ptr<ICredentialStorage> ICredentialStorage::create(std::shared_ptr<macos::IKeychain> keychain) {
    if (!keychain) {
        keychain = macos::IKeychain::create();
    }
    return std::make_unique<CredentialStorage>(std::move(keychain));
}

CredentialStorage::CredentialStorage(std::shared_ptr<macos::IKeychain> keychain) : _keychain(std::move(keychain)) {}

bool CredentialStorage::saveCredentials(const std::wstring& label, const std::wstring& account,
                                        const std::wstring& password) {
    const std::string itemLabel = util::toString(label);
    // Finding nothing to delete is the normal case for a first save. Any other failure stops
    // before the addition, so a new item is never added beside an old one that could not be
    // removed.
    const macos::KeychainStatus deleted = _keychain->deleteGenericPasswords(itemLabel);
    if (deleted != macos::KeychainStatus::Success && deleted != macos::KeychainStatus::ItemNotFound) {
        return false;
    }
    return _keychain->addGenericPassword(itemLabel, util::toString(account), util::toString(password)) ==
           macos::KeychainStatus::Success;
}

bool CredentialStorage::loadCredentials(const std::wstring& label, std::wstring& account,
                                        std::wstring& password) {
    const std::string itemLabel = util::toString(label);
    std::string itemAccount;
    if (_keychain->findGenericPasswordAccount(itemLabel, itemAccount) != macos::KeychainStatus::Success) {
        return false;
    }
    account = util::toWideString(itemAccount);
    // Read into a local first, so the caller's password stays as it was when this second lookup
    // fails.
    std::string data;
    if (_keychain->findGenericPasswordData(itemLabel, data) != macos::KeychainStatus::Success) {
        return false;
    }
    password = util::toWideString(data);
    return true;
}

}  // namespace common::credentialstorage
