/*
 * Judges one redirect hop without keeping state: the checks run in order and the first that fails
 * returns. The target is filled in before its port and scheme are judged, so it counts only when
 * follow is true.
 */
#include "network/http/connection/RedirectRule.h"

#include "network/url/ResolveURL.h"

namespace network {

namespace {

bool isRedirect(HTTPStatusCode status) {
    return status == 301 || status == 302 || status == 303 || status == 307;
}

}  // namespace

RedirectDecision DecideRedirect(HTTPStatusCode status, const std::string& location, const URL& current,
                                std::uint32_t budget) {
    RedirectDecision decision;
    // The refusal stays empty here, so a used-up budget looks the same to the caller as a status
    // that is no redirect.
    if (!isRedirect(status) || budget == 0) {
        return decision;
    }
    if (location.empty()) {
        decision.refusal = "the answer names no Location";
        return decision;
    }
    if (!ResolveURLReference(current, location, decision.target)) {
        decision.refusal = "its Location is no URL";
        return decision;
    }
    decision.target.Normalize();
    decision.target.SetDefaultPort();
    if (decision.target.port == 0) {
        decision.refusal = "its Location names no port";
        return decision;
    }
    // Only the step down is refused; http to https passes.
    if (current.scheme == "https" && decision.target.scheme != "https") {
        decision.refusal = "it leaves https";
        return decision;
    }
    decision.follow = true;
    return decision;
}

bool SameOrigin(const URL& a, const URL& b) {
    return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

}  // namespace network
