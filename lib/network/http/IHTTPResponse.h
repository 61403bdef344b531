#pragma once

#include "common/core/NonInitializingBuffer.h"

#include <string>
#include <vector>

namespace network {

// A response as the HTTP client hands it to its caller.
class IHTTPResponse {
public:
    using Body = core::NonInitializingBuffer<unsigned char>;

    // The value of the first header of that name (letter case aside), or "".
    virtual std::string GetHeader(const std::string& name) const = 0;
    // The values of every header of that name, in arrival order.
    virtual std::vector<std::string> GetHeaders(const std::string& name) const = 0;
    // Hands the body over; a second call returns an empty body.
    virtual Body FetchBody() = 0;
    virtual ~IHTTPResponse();
};

}  // namespace network
