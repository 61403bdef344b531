#pragma once

#include "network/url/URL.h"

#include <string>

namespace network {

// A URL as log lines show it: every query or fragment item whose name looks
// secret (IsSecretName) has its value replaced by "***", so an upload
// address's "?token=..." never reaches a log; control characters are shown
// as foreign text is. Works on any text, also one that does not parse.
std::string URLForLog(const std::string& text);
std::string URLForLog(const URL& url);

}  // namespace network
