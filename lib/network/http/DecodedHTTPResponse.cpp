#include "network/http/DecodedHTTPResponse.h"

#include "network/http/Gzip.h"

#include <boost/algorithm/string/case_conv.hpp>

namespace network {

DecodedHTTPResponse::DecodedHTTPResponse(std::unique_ptr<IHTTPResponse> response) : _response(std::move(response)) {}

std::string DecodedHTTPResponse::GetHeader(const std::string& name) const {
    return _response->GetHeader(name);
}

std::vector<std::string> DecodedHTTPResponse::GetHeaders(const std::string& name) const {
    return _response->GetHeaders(name);
}

IHTTPResponse::Body DecodedHTTPResponse::FetchBody() {
    Body body = _response->FetchBody();
    if (boost::algorithm::to_lower_copy(GetHeader("Content-Encoding")) != "gzip") {
        return body;
    }
    Body decoded;
    if (compression::GzipDecompress(body.data(), body.size(), decoded)) {
        return decoded;
    }
    return body;
}

}  // namespace network
