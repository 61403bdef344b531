#pragma once

#include "network/http/HTTPHeaderList.h"

#include <cstdint>
#include <optional>
#include <string>

namespace network {

// How the body of a final response is delimited, and whether the connection
// can carry another exchange after it.
struct ResponseBodyPlan {
    enum class Mode {
        // No body: 1xx, 204, 304 and answers to HEAD, whatever their headers
        // say, and a CONNECT refused without a length.
        None,
        // No body of HTTP's own: the bytes after the header block belong to
        // the protocol that follows (101, a successful CONNECT).
        HandOver,
        FixedSize,
        Chunked,
        // Read until the server closes.
        UntilClose,
        // The Content-Length is no length: the response is unusable.
        BadLength,
    };

    Mode mode = Mode::None;
    // Of a FixedSize body.
    std::uint64_t length = 0;
    // A chunked body that also names a length, or one read until the close:
    // the connection is closed after the response.
    bool closeAfter = false;
};

// The plan for a response of this status and these headers to a request
// that was a CONNECT or a HEAD. Chunked (as the last transfer coding) wins
// over a Content-Length; every Content-Length value must be the same
// decimal number (an optional "+" aside), else the length is bad.
ResponseBodyPlan PlanResponseBody(std::uint32_t status, const HTTPHeaderList& headers, bool connect, bool head);

// The length one Content-Length value names: a decimal number (an optional
// "+" aside) with blanks around it at most; nothing for any other text.
std::optional<std::uint64_t> ContentLengthValue(const std::string& value);

}  // namespace network
