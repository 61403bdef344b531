#pragma once

#include "network/http/IHTTPResponse.h"

#include <cstdint>
#include <memory>

namespace network {

// A response whose body is handed out gunzipped when its Content-Encoding is
// "gzip" (letter case aside). The headers stay those of the encoded body.
// A body that does not decode, or whose stream is cut short before its end,
// is handed out as received (Damaged tells); one that would decode to more
// than the limit is not decoded at all (TooLarge tells), so that a small
// compressed answer cannot fill the memory.
class DecodedHTTPResponse : public IHTTPResponse {
public:
    // Decodes at once.
    DecodedHTTPResponse(std::unique_ptr<IHTTPResponse> response, std::uint64_t maxDecodedSize);

    bool TooLarge() const { return _tooLarge; }
    bool Damaged() const { return _damaged; }

    std::string GetHeader(const std::string& name) const override;
    std::vector<std::string> GetHeaders(const std::string& name) const override;
    Body FetchBody() override;

private:
    std::unique_ptr<IHTTPResponse> _response;
    Body _body;
    bool _tooLarge = false;
    bool _damaged = false;
};

}  // namespace network
