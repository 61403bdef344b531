#pragma once

#include "network/http/HTTPHeaderList.h"
#include "network/http/IHTTPRequest.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace network {

// A request of the HTTP client, held by shared pointer from its submission
// on; the connection changes only the redirect budget and, for a 303, the
// body.
class AsyncHTTPRequest : public IHTTPRequest {
public:
    enum class SecureMode : std::uint32_t {
        Plain = 0,
        TLS = 1,
        // Decided per URL by IsSecure.
        Automatic = 2,
    };

    static constexpr std::uint32_t kDefaultRedirectBudget = 5;

    // The request as the client's own type, shared from now on; empty for
    // an empty pointer or a request of another type.
    static std::shared_ptr<AsyncHTTPRequest> Share(std::unique_ptr<IHTTPRequest> request);

    void AddHeader(const std::string& name, const std::string& value) override;
    void SetSecure(bool secure) override;
    void SetMethod(const std::string& method) override;
    void SetContentType(const std::string& type) override;
    void SetBody(const Body& body) override;
    void SetBody(Body&& body) override;

    // Mode TLS or Plain as set; automatically, port 443 or the scheme
    // "https" (exact letters).
    bool IsSecure(const std::string& scheme, std::uint16_t port) const;
    // Whether the header is present with a non-empty value.
    bool HasHeader(const std::string& name) const;

    SecureMode GetSecureMode() const { return _secureMode; }
    const std::string& GetMethod() const { return _method; }
    const std::string& GetContentType() const { return _contentType; }
    const HTTPHeaderList& GetHeaders() const { return _headers; }
    const Body& GetBody() const { return _body; }
    // Redirects that may still be followed.
    std::uint32_t GetRedirectBudget() const { return _redirectBudget; }
    void SetRedirectBudget(std::uint32_t budget) { _redirectBudget = budget; }
    void ClearBody() { _body = Body(); }
    // Drops the caller's headers whose name the predicate picks (the
    // credentials, before a redirect to another origin).
    void RemoveHeaders(const std::function<bool(const std::string& name)>& picks) { _headers.RemoveIf(picks); }

private:
    SecureMode _secureMode = SecureMode::Automatic;
    std::string _method;
    std::string _contentType;
    HTTPHeaderList _headers;
    Body _body;
    std::uint32_t _redirectBudget = kDefaultRedirectBudget;
};

}  // namespace network
