// A process of its own that keeps proxy credentials in the keychain, as the
// Qt platform adapter of another role does when the user gives them:
//
//     store_proxy_credentials KEYCHAIN_FOLDER USER PASSWORD
//
// Exit code 0 when they were stored, 1 when not, 2 on bad use.
#include "common/credentialstorage/ICredentialStorage.h"
#include "macos/Keychain.h"

#include <boost/locale/encoding_utf.hpp>

#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        return 2;
    }
    macos::setKeychainFolder(argv[1]);
    const auto wide = [](const char* text) { return boost::locale::conv::utf_to_utf<wchar_t>(std::string(text)); };
    const bool stored = common::credentialstorage::ICredentialStorage::create()->saveCredentials(
        common::credentialstorage::kProxyCredentialsLabel, wide(argv[2]), wide(argv[3]));
    return stored ? 0 : 1;
}
