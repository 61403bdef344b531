/*
 * Takes the body out of the wrapped response during construction and gunzips it there if needed,
 * while header queries keep going to the wrapped response.
 */
#include "network/http/DecodedHTTPResponse.h"

#include "network/http/Gzip.h"

#include "common/util/AsciiCase.h"

namespace network {

// _response is declared before _body, so it is already set when its body is fetched here.
DecodedHTTPResponse::DecodedHTTPResponse(std::unique_ptr<IHTTPResponse> response, std::uint64_t maxDecodedSize)
    : _response(std::move(response)), _body(_response->FetchBody()) {
    if (common::util::toLowerAscii(GetHeader("Content-Encoding")) != "gzip") {
        return;
    }
    // Output goes to a separate buffer, so partial output from a damaged stream never replaces the
    // received bytes in _body.
    Body decoded;
    switch (compression::GzipDecompress(_body.data(), _body.size(), decoded, maxDecodedSize)) {
        case compression::BoundedGzipResult::Decoded:
            _body = std::move(decoded);
            return;
        case compression::BoundedGzipResult::TooLarge:
            _tooLarge = true;
            _body = Body();
            return;
        case compression::BoundedGzipResult::Damaged:
            _damaged = true;
            return;
    }
}

std::string DecodedHTTPResponse::GetHeader(const std::string& name) const {
    return _response->GetHeader(name);
}

std::vector<std::string> DecodedHTTPResponse::GetHeaders(const std::string& name) const {
    return _response->GetHeaders(name);
}

IHTTPResponse::Body DecodedHTTPResponse::FetchBody() {
    return std::move(_body);
}

}  // namespace network
