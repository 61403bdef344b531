#pragma once

#include "common/core/NonInitializingBuffer.h"

#include <string>

namespace network {

// The request a caller fills before submitting it.
class IHTTPRequest {
public:
    using Body = core::NonInitializingBuffer<unsigned char>;

    // Appends a header; one of the same name already added stays.
    virtual void AddHeader(const std::string& name, const std::string& value) = 0;
    // TLS or plain TCP whatever the URL says.
    virtual void SetSecure(bool secure) = 0;
    // Empty: the writer chooses GET, POST or PUT.
    virtual void SetMethod(const std::string& method) = 0;
    // Empty: "application/octet-stream".
    virtual void SetContentType(const std::string& type) = 0;
    virtual void SetBody(const Body& body) = 0;
    // Takes the storage over and leaves body empty.
    virtual void SetBody(Body&& body) = 0;
    virtual ~IHTTPRequest();
};

}  // namespace network
