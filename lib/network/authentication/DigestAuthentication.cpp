/*
 * Answers a proxy's Digest challenge. SetToken parses the challenge into the members, GetToken
 * hashes them with the current credentials into the header value and records what it used, and
 * CanContinue compares the next challenge and credentials with that record. After a 407 the new
 * challenge must therefore go in through SetToken before CanContinue is asked, and GetToken comes
 * last, because it overwrites the record.
 */
#include "network/authentication/DigestAuthentication.h"

#include "common/cryptography/Hash.h"
#include "common/cryptography/RandomSequence.h"
#include "network/authentication/DigestKeyValueDictionary.h"
#include "network/connectivity/INetworkConnectivity.h"

#include <boost/algorithm/string/predicate.hpp>

#include <iomanip>
#include <locale>
#include <sstream>

namespace network {

namespace {

constexpr unsigned kClientNonceLength = 8;

std::string md5(const std::string& text) {
    return cryptography::Hash<cryptography::MD5>::ToHexString(text.data(), text.size());
}

// A parameter the challenge leaves out reads as empty, so SetToken also wipes what an earlier
// challenge had set.
std::string valueOf(const std::map<std::string, std::string>& pairs, const std::string& key) {
    const auto found = pairs.find(key);
    return found == pairs.end() ? std::string() : found->second;
}

std::string inQuotes(const std::string& text) {
    return "\"" + text + "\"";
}

}  // namespace

DigestAuthentication::DigestAuthentication(std::shared_ptr<INetworkConnectivity> connectivity, const std::string& uri)
    : DigestAuthentication(std::move(connectivity), "CONNECT", uri, std::string()) {}

DigestAuthentication::DigestAuthentication(std::shared_ptr<INetworkConnectivity> connectivity,
                                           const std::string& method, const std::string& uri,
                                           const std::string& fixedClientNonce)
    : _connectivity(std::move(connectivity)),
      _logger(common::ILogger::create("DigestAuthentication")),
      _method(method),
      _digestURI(uri),
      _fixedClientNonce(fixedClientNonce) {}

void DigestAuthentication::SetToken(const std::string& challenge) {
    const auto pairs = DigestKeyValueDictionary::ParseString(challenge);
    _realm = valueOf(pairs, "realm");
    _nonce = valueOf(pairs, "nonce");
    _opaque = valueOf(pairs, "opaque");
    // The classic locale keeps the comparison independent of the process's locale; a missing flag
    // counts as not stale.
    _stale = boost::algorithm::iequals(valueOf(pairs, "stale"), "true", std::locale::classic());
    _qopOptions.clear();
    std::istringstream options(valueOf(pairs, "qop"));
    for (std::string option; std::getline(options, option, ',');) {
        // Two commas in a row yield an empty piece: "auth,,auth-int" gives two options, not three.
        if (!option.empty()) {
            _qopOptions.push_back(option);
        }
    }
}

std::string DigestAuthentication::GetToken() {
    std::string user;
    std::string password;
    _connectivity->GetProxyCredentials(user, password);
    if (user.empty() || password.empty()) {
        return {};
    }
    // Compared before the record is overwritten below; other credentials start with a full
    // allowance of stale retries.
    if (!_sent || user != _sentUser || password != _sentPassword) {
        _staleRetries = 0;
    }
    // Counted as sent even when no nonce can be drawn below, so that the
    // proxy's next 407 ends the attempt instead of asking again.
    _sent = true;
    _sentUser = user;
    _sentPassword = password;
    _sentNonce = _nonce;

    std::string clientNonce = _fixedClientNonce;
    if (clientNonce.empty()) {
        // The client nonce guards against chosen-plaintext replies: a peer
        // must not be able to predict it.
        clientNonce = cryptography::SecureRandomHexadecimalSequence(kClientNonceLength);
        if (clientNonce.empty()) {
            _logger->error("No client nonce for the Digest response: the system's random generator failed");
            return {};
        }
    }
    std::ostringstream count;
    // Eight digits with leading zeros: 1 becomes 00000001.
    count << std::setw(8) << std::setfill('0') << _nonceCount;
    const std::string nonceCount = count.str();

    const std::string ha1 = md5(user + ":" + _realm + ":" + password);
    const std::string ha2 = md5(_method + ":" + _digestURI);
    // The proxy repeats this calculation from the header's fields, so the nonce, count, client
    // nonce and qop hashed here must be the very strings sent below.
    const std::string response = md5(ha1 + ":" + _nonce + ":" + nonceCount + ":" + clientNonce + ":auth:" + ha2);

    return "username=" + inQuotes(user) + ", realm=" + inQuotes(_realm) + ", nonce=" + inQuotes(_nonce) +
           ", uri=" + inQuotes(_digestURI) + ", qop=auth, nc=" + nonceCount + ", cnonce=" + inQuotes(clientNonce) +
           ", response=" + inQuotes(response) + ", opaque=" + inQuotes(_opaque);
}

bool DigestAuthentication::CanContinue() {
    std::string user;
    std::string password;
    _connectivity->GetProxyCredentials(user, password);
    if (user.empty() || password.empty()) {
        return false;
    }
    // Nothing sent yet, or other credentials since: worth a request whatever the challenge says.
    if (!_sent || user != _sentUser || password != _sentPassword) {
        return true;
    }
    // The proxy turned down what it was sent. Only a stale nonce, with a new
    // one to answer, is worth the same credentials again, and only a few
    // times in a row.
    if (_stale && _nonce != _sentNonce && _staleRetries < kMaxStaleRetries) {
        // The count goes up with each yes, so this is to be asked once per 407: with unchanged
        // credentials three fresh stale nonces are accepted and the fourth is refused.
        ++_staleRetries;
        return true;
    }
    return false;
}

}  // namespace network
