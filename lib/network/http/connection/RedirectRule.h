#pragma once

#include "network/http/HTTPStatusCode.h"
#include "network/url/URL.h"

#include <cstdint>
#include <string>

namespace network {

// Whether an answer to a request for `current` is followed, and where to.
struct RedirectDecision {
    bool follow = false;
    // Normalised, with its default port.
    URL target;
    // Why a redirect status is not followed; empty otherwise.
    std::string refusal;
};

// 301, 302, 303 and 307 are followed while the budget is not 0, to the
// Location resolved against `current` (ResolveURLReference). Not followed: a
// missing or empty Location, one that does not resolve to a URL, one without
// a port (an unknown scheme and none given), and one that leads from https
// to http.
RedirectDecision DecideRedirect(HTTPStatusCode status, const std::string& location, const URL& current,
                                std::uint32_t budget);

// Scheme, host and port all equal (on normalised URLs).
bool SameOrigin(const URL& a, const URL& b);

}  // namespace network
