#pragma once

#include <string>

namespace network {

// Whether a name (a query item's, a header's) or a line of received text
// looks as if it carries a secret: it contains, letter case aside, "token",
// "secret", "pass", "auth", "key", "sig" or "cookie", or is a bare "pin" or
// "code". Such values never reach a log.
bool IsSecretName(const std::string& name);

}  // namespace network
