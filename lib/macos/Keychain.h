#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace macos {

// Results of keychain calls, with the values the Mac's keychain gives them.
enum class KeychainStatus : std::int32_t {
    Success = 0,
    IoError = -36,
    InvalidParameter = -50,
    DuplicateItem = -25299,
    ItemNotFound = -25300,
};

// The generic password items of the keychain: secrets kept under a label and
// an account (a user name), shared by every role of one installation.
class IKeychain {
public:
    // The store in the keychain folder set at the time of the call.
    static std::unique_ptr<IKeychain> create();

    virtual ~IKeychain() = default;

    // Deletes every item with the label; ItemNotFound when there was none.
    virtual KeychainStatus deleteGenericPasswords(const std::string& label) = 0;
    // Adds an item; DuplicateItem when the label already has one for this
    // account.
    virtual KeychainStatus addGenericPassword(const std::string& label, const std::string& account,
                                              const std::string& data) = 0;
    // The account of the first item with the label.
    virtual KeychainStatus findGenericPasswordAccount(const std::string& label,
                                                      std::string& account) const = 0;
    // The secret data of the first item with the label.
    virtual KeychainStatus findGenericPasswordData(const std::string& label,
                                                   std::string& data) const = 0;
};

// The folder of the keychain's item files, "/var/lib/quillon/keychain" unless
// the process or a test sets another before using the keychain. Every role of
// one installation must use the same folder.
void setKeychainFolder(const std::string& folder);
std::string keychainFolder();

}  // namespace macos
