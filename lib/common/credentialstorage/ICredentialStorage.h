#pragma once

#include <memory>
#include <string>

namespace macos {
class IKeychain;
}

namespace common::credentialstorage {

// Where the proxy credentials are kept: the proxy user name as the account,
// the proxy password as the secret.
constexpr wchar_t kProxyCredentialsLabel[] = L"com.Kelvoro.Quillon.ProxyCredentials";

// One account name and password per label, kept as a generic password item
// of the keychain and so shared with the other roles of the installation.
class ICredentialStorage {
public:
    // Over the platform's keychain unless another is given.
    static std::unique_ptr<ICredentialStorage> create(std::shared_ptr<macos::IKeychain> keychain = nullptr);

    virtual ~ICredentialStorage();

    // Replaces whatever the label held. A failed addition leaves no
    // credentials for the label.
    virtual bool saveCredentials(const std::wstring& label, const std::wstring& account,
                                 const std::wstring& password) = 0;
    // False, with the outputs as they were, when the label has no item; when
    // the password cannot be read, the account output is already set.
    virtual bool loadCredentials(const std::wstring& label, std::wstring& account, std::wstring& password) = 0;

protected:
    ICredentialStorage() = default;
    ICredentialStorage(const ICredentialStorage&) = delete;
    ICredentialStorage& operator=(const ICredentialStorage&) = delete;
};

}  // namespace common::credentialstorage
