/*
 * Builds a proxy description from pointer and length pairs, copying each text so the caller's
 * buffers may go once the constructor returns.
 */
#include "zqxmedialib/MediaTypes.h"

namespace zqxmedialib {

namespace {

// The length decides, so no terminating zero is needed; null gives an empty text whatever the
// length says.
std::string textOf(const char* text, std::size_t length) {
    return text != nullptr ? std::string(text, length) : std::string();
}

}  // namespace

ProxyInfo::ProxyInfo() = default;

ProxyInfo::ProxyInfo(const char* host, std::size_t hostLength, std::uint16_t port, const char* user,
                     std::size_t userLength, const char* password, std::size_t passwordLength, ProxyType type)
    : _host(textOf(host, hostLength)),
      _port(port),
      _user(textOf(user, userLength)),
      _password(textOf(password, passwordLength)),
      _type(type) {}

ProxyInfo::ProxyInfo(const ProxyInfo& other) = default;
ProxyInfo& ProxyInfo::operator=(const ProxyInfo& other) = default;
ProxyInfo::~ProxyInfo() = default;

// User and password do not count.
bool ProxyInfo::IsComplete() const { return !_host.empty() && _port != 0; }

}  // namespace zqxmedialib
