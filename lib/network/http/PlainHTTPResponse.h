#pragma once

#include "network/http/HTTPHeaderList.h"
#include "network/http/IHTTPResponse.h"

namespace network {

// The headers and the body as received.
class PlainHTTPResponse : public IHTTPResponse {
public:
    // Copies both; the body copy takes exactly the body's size.
    PlainHTTPResponse(const HTTPHeaderList& headers, const Body& body);
    PlainHTTPResponse(HTTPHeaderList&& headers, Body&& body);

    std::string GetHeader(const std::string& name) const override;
    std::vector<std::string> GetHeaders(const std::string& name) const override;
    Body FetchBody() override;

private:
    HTTPHeaderList _headers;
    Body _body;
};

}  // namespace network
