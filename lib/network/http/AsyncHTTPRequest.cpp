/*
 * Fills a request through its setters and answers the connection's questions about it. Share turns
 * a caller's request into the shared form in which it is sent, and IsSecure settles TLS for each
 * URL from the mode SetSecure left.
 */
#include "network/http/AsyncHTTPRequest.h"

namespace network {

IHTTPRequest::~IHTTPRequest() = default;

std::shared_ptr<AsyncHTTPRequest> AsyncHTTPRequest::Share(std::unique_ptr<IHTTPRequest> request) {
    if (dynamic_cast<AsyncHTTPRequest*>(request.get()) == nullptr) {
        return nullptr;
    }
    // Ownership moves only after the type check has passed; a request of another type stays with
    // the unique_ptr and is destroyed on return.
    return std::shared_ptr<AsyncHTTPRequest>(static_cast<AsyncHTTPRequest*>(request.release()));
}

void AsyncHTTPRequest::AddHeader(const std::string& name, const std::string& value) {
    _headers.Add(name, value);
}

void AsyncHTTPRequest::SetSecure(bool secure) {
    _secureMode = secure ? SecureMode::TLS : SecureMode::Plain;
}

void AsyncHTTPRequest::SetMethod(const std::string& method) {
    _method = method;
}

void AsyncHTTPRequest::SetContentType(const std::string& type) {
    _contentType = type;
}

void AsyncHTTPRequest::SetBody(const Body& body) {
    _body.assign_copy_from(body);
}

void AsyncHTTPRequest::SetBody(Body&& body) {
    _body.assign_move_from(body);
}

bool AsyncHTTPRequest::IsSecure(const std::string& scheme, std::uint16_t port) const {
    switch (_secureMode) {
        case SecureMode::TLS:
            return true;
        case SecureMode::Plain:
            return false;
        case SecureMode::Automatic:
            break;
    }
    // Either sign is enough: "https" on port 8443 is secure, and so is "http" on port 443.
    return port == 443 || scheme == "https";
}

bool AsyncHTTPRequest::HasHeader(const std::string& name) const {
    return !_headers.GetHeader(name).empty();
}

}  // namespace network
