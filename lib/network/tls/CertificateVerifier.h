#pragma once

#include "common/logging/ILogger.h"

#include <boost/asio/ssl/verify_context.hpp>

#include <memory>
#include <string>
#include <utility>

namespace network {

// Decides, certificate by certificate during a handshake, whether the peer's
// chain is accepted.
class ICertificateVerifier {
public:
    // The verifier for one host name, logging every verdict.
    static std::shared_ptr<ICertificateVerifier> Create(const std::string& host);

    virtual ~ICertificateVerifier() = default;
    virtual bool operator()(bool preverified, boost::asio::ssl::verify_context& context) const = 0;
};

// Logs OpenSSL's own verdict when it failed, then the verdict of verify().
class verbose_verification_base {
public:
    verbose_verification_base();
    virtual ~verbose_verification_base();

    bool operator()(bool preverified, boost::asio::ssl::verify_context& context) const;

protected:
    virtual bool verify(bool preverified, boost::asio::ssl::verify_context& context) const = 0;

private:
    std::unique_ptr<common::ILogger> _logger;
};

template <typename Verifier>
class verbose_verification : public verbose_verification_base {
public:
    explicit verbose_verification(Verifier verifier) : _verifier(std::move(verifier)) {}

protected:
    bool verify(bool preverified, boost::asio::ssl::verify_context& context) const override {
        return _verifier(preverified, context);
    }

private:
    Verifier _verifier;
};

template <typename Verifier>
verbose_verification<Verifier> make_verbose_verification(Verifier verifier) {
    return verbose_verification<Verifier>(std::move(verifier));
}

// The host-name check of a chain: every certificate above the server's own
// passes when OpenSSL accepted it; the server's own only when it also names
// the host as RFC 6125 has it (the Common Name counts only without DNS
// names among the alternative names; see CertificateNamesHost). The RFC
// 2818 check of Boost falls back to the Common Name whatever the
// alternative names say.
class HostNameVerification {
public:
    explicit HostNameVerification(std::string host) : _host(std::move(host)) {}
    bool operator()(bool preverified, boost::asio::ssl::verify_context& context) const;

private:
    std::string _host;
};

// Accepts only certificates above the server's own that OpenSSL accepted,
// and a server certificate issued for the host.
class CertificateVerifier : public ICertificateVerifier {
public:
    explicit CertificateVerifier(const std::string& host);
    bool operator()(bool preverified, boost::asio::ssl::verify_context& context) const override;

private:
    verbose_verification<HostNameVerification> _verification;
};

// A copyable verify callback for a TLS stream that shares one verifier;
// refuses every certificate when it holds none.
template <typename Verifier>
class polymorphic_verifier {
public:
    explicit polymorphic_verifier(std::shared_ptr<Verifier> verifier) : _verifier(std::move(verifier)) {}
    bool operator()(bool preverified, boost::asio::ssl::verify_context& context) const {
        return _verifier ? (*_verifier)(preverified, context) : false;
    }

private:
    std::shared_ptr<Verifier> _verifier;
};

}  // namespace network
