/*
 * Holds a complete response in memory, answers header lookups from the stored list and gives the
 * body away by move.
 */
#include "network/http/PlainHTTPResponse.h"

#include <utility>

namespace network {

IHTTPResponse::~IHTTPResponse() = default;

PlainHTTPResponse::PlainHTTPResponse(const HTTPHeaderList& headers, const Body& body) : _headers(headers) {
    _body.assign_copy_from(body);
}

PlainHTTPResponse::PlainHTTPResponse(HTTPHeaderList&& headers, Body&& body)
    : _headers(std::move(headers)), _body(std::move(body)) {}

std::string PlainHTTPResponse::GetHeader(const std::string& name) const {
    return _headers.GetHeader(name);
}

std::vector<std::string> PlainHTTPResponse::GetHeaders(const std::string& name) const {
    return _headers.GetHeaders(name);
}

IHTTPResponse::Body PlainHTTPResponse::FetchBody() {
    // Moving out of the member spares a copy of the body; the headers stay readable afterwards.
    return std::move(_body);
}

}  // namespace network
