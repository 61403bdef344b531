#pragma once

#include <string>
#include <vector>

namespace quillon::service {

// The service's own backend domains, each a host suffix with its leading
// dot, in the order they are tried: production, development and staging
// (a build setting, see lib/service/CMakeLists.txt). Fixed for the life of
// the process.
const std::vector<std::string>& validDomains();

// Whether the text ends in the suffix, byte for byte (case counts).
bool stringEndsWith(const std::string& text, const std::string& suffix);

// Whether the host lies inside one of the backend domains: at least one
// label, a dot, then the domain. The bare domain, an empty host and a host
// that merely ends in the domain's letters are outside.
bool isBackendHost(const std::string& host);

}  // namespace quillon::service
