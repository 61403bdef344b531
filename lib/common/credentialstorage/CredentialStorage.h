#pragma once

#include "common/credentialstorage/ICredentialStorage.h"

namespace common::credentialstorage {

// The keychain's results are reported only as true or false, never logged.
class CredentialStorage final : public ICredentialStorage {
public:
    explicit CredentialStorage(std::shared_ptr<macos::IKeychain> keychain);

    bool saveCredentials(const std::wstring& label, const std::wstring& account,
                         const std::wstring& password) override;
    bool loadCredentials(const std::wstring& label, std::wstring& account, std::wstring& password) override;

private:
    std::shared_ptr<macos::IKeychain> _keychain;
};

}  // namespace common::credentialstorage
