#pragma once

#include "network/url/URL.h"

#include <string>

namespace network {

// The URL a reference (a Location header) names, seen from base, resolved
// the standard way: a URL with a scheme stands for itself, "//host/p" takes
// base's scheme, "/p" replaces the path, "p" and "../p" are merged with
// base's folder, "?q" keeps base's path, and the fragment is the
// reference's own. False for an empty reference and whenever the reference
// or the resolved text is no URL that ParseURL accepts (user information, an
// unknown scheme, bytes no URL may hold): such a target is never used.
bool ResolveURLReference(const URL& base, const std::string& reference, URL& resolved);

}  // namespace network
