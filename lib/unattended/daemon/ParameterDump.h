#pragma once

#include <string>

namespace common {
class IParams;
}  // namespace common

namespace quillon::unattended {

// Whether a parameter holds a secret: the tokens, the PIN code, the secure
// store's salt, content and pass phrase, and any key whose name speaks of a
// token, password, PIN, salt or encrypted value, whatever its case.
bool isSecretParameter(const std::string& key);

// One line "key: value" per parameter, in key order, every secret's value
// written "***", for the log.
std::string maskedParameterDump(const common::IParams& params);

}  // namespace quillon::unattended
