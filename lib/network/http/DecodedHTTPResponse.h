#pragma once

#include "network/http/IHTTPResponse.h"

#include <memory>

namespace network {

// A response whose body is handed out gunzipped when its Content-Encoding is
// "gzip" (letter case aside). The headers stay those of the encoded body.
// A body that does not decode is handed out as received.
class DecodedHTTPResponse : public IHTTPResponse {
public:
    explicit DecodedHTTPResponse(std::unique_ptr<IHTTPResponse> response);

    std::string GetHeader(const std::string& name) const override;
    std::vector<std::string> GetHeaders(const std::string& name) const override;
    Body FetchBody() override;

private:
    std::unique_ptr<IHTTPResponse> _response;
};

}  // namespace network
