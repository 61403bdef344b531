#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace macos {

// Results of keychain calls, with the values the Mac's keychain gives them.
enum class KeychainStatus : std::int32_t {
    Success = 0,
    IoError = -36,
    InvalidParameter = -50,
    DuplicateItem = -25299,
    ItemNotFound = -25300,
};

// The protocol attribute of an internet password, a four-character code as
// the Mac's keychain has it.
enum class KeychainProtocol : std::uint32_t {
    HTTPSProxy = 0x68747378,  // 'htsx'
};

// What identifies an internet password item; its secret is kept apart.
struct InternetPasswordAttributes {
    std::string server;
    std::string account;
    std::uint16_t port = 0;
    KeychainProtocol protocol = KeychainProtocol::HTTPSProxy;
};

// The password items of the keychain, shared by every role of one
// installation: generic passwords, kept under a label and an account (a user
// name), and internet passwords, kept for a server, account, port and
// protocol (an administrator or the user adds those, as on a Mac).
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

    // Adds an internet password; DuplicateItem when one with the same
    // attributes exists.
    virtual KeychainStatus addInternetPassword(const InternetPasswordAttributes& attributes,
                                               const std::string& data) = 0;
    // The attributes of every internet password of the protocol, in the order
    // they were added; ItemNotFound when there is none.
    virtual KeychainStatus findInternetPasswordAttributes(KeychainProtocol protocol,
                                                          std::vector<InternetPasswordAttributes>& items) const = 0;
    // The secret of the first internet password with this server, account and
    // protocol, and this port unless port is 0 (any port).
    virtual KeychainStatus findInternetPassword(const std::string& server, const std::string& account,
                                                std::uint16_t port, KeychainProtocol protocol,
                                                std::string& data) const = 0;
};

// The folder of the keychain's item files, "/var/lib/quillon/keychain" unless
// the process or a test sets another before using the keychain. Every role of
// one installation must use the same folder.
void setKeychainFolder(const std::string& folder);
std::string keychainFolder();

}  // namespace macos
