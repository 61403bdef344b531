#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace common {

// One HTTP POST through the network layer's connection pool, which lives
// above this layer. The completion runs once, on the main thread, with the
// server's status, or with a code below 100 of the HTTP client when the
// exchange failed before a status came; also when the caller lets the
// poster go right after posting.
class IHttpPoster {
public:
    using Completion = std::function<void(std::int32_t status)>;

    virtual ~IHttpPoster() = default;
    // False, and no completion, when the network layer has gone.
    virtual bool post(const std::string& url, const std::string& contentType, const std::string& body,
                      Completion completion) = 0;
};

}  // namespace common
