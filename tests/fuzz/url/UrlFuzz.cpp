// URLs of the network layer: a URL text, then optionally a relative
// reference (a redirect's Location), parted by a zero byte. A URL that
// parses must give a request target and a CONNECT target that fit a request
// line, and must read back the same when written out again; a relative
// reference must leave the server alone and give a request target that fits
// a request line too. Decoding reverses encoding for every text.
#include "network/url/URL.h"
#include "network/url/URLEncoding.h"

#include "fuzz/support/FuzzInput.h"

namespace {

bool isHostByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

bool sameURL(const network::URL& a, const network::URL& b) {
    return a.scheme == b.scheme && a.host == b.host && a.port == b.port && a.path == b.path && a.query == b.query &&
           a.fragment == b.fragment;
}

// What a full parse must give.
void checkParsed(const network::URL& url) {
    fuzzsupport::require(!url.host.empty(), "a parsed URL has a host");
    for (const char c : url.host) {
        fuzzsupport::require(isHostByte(c), "a host holds letters, digits, dots and dashes only");
    }
    fuzzsupport::require(url.port <= 65535, "a port fits TCP");
    fuzzsupport::require(fuzzsupport::fitsARequestLine(url.ToHTTPGetString()),
                         "the request target fits a request line");
    fuzzsupport::require(fuzzsupport::fitsARequestLine(url.ToHTTPConnectString()),
                         "the CONNECT target fits a request line");

    // Without a scheme the text form leaves out the "//" too.
    const std::string written = (url.scheme.empty() ? "//" : "") + url.ToURLString();
    network::URL again;
    fuzzsupport::require(network::ParseURL(written, again) && sameURL(again, url), "a URL written out reads the same");

    network::URL normalized = url;
    normalized.Normalize();
    normalized.SetDefaultPort();
    network::URL normalizedAgain;
    fuzzsupport::require(
        network::ParseURL((url.scheme.empty() ? "//" : "") + normalized.ToURLString(), normalizedAgain) &&
            sameURL(normalizedAgain, normalized),
        "a normalised URL written out reads the same");
}

void checkRelative(network::URL base, const std::string& relative) {
    const network::URL before = base;
    base.SetRelativeURL(relative);
    fuzzsupport::require(base.scheme == before.scheme && base.host == before.host && base.port == before.port,
                         "a relative reference keeps the server");
    fuzzsupport::require(fuzzsupport::fitsARequestLine(base.ToHTTPGetString()),
                         "the request target after a relative reference fits a request line");
}

void checkDecoding(const std::string& text) {
    std::string decoded;
    fuzzsupport::require(network::DecodeURL(network::EncodeURL(text), decoded) && decoded == text,
                         "decoding reverses encoding");
    if (network::DecodeURL(text, decoded)) {
        fuzzsupport::require(decoded.size() <= text.size(), "decoding never lengthens a text");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto pieces = fuzzsupport::splitAtZero(data, size, 2);
    const std::string& text = pieces[0];

    network::URL url;
    const bool parsed = network::ParseURL(text, url);
    if (parsed) {
        checkParsed(url);
    }
    checkDecoding(text);

    const std::string& relative = pieces.size() == 2 ? pieces[1] : text;
    network::URL base;
    if (!parsed) {
        network::ParseURL("https://base.example:8443/a/b?x=1#top", base);
    }
    checkRelative(parsed ? url : base, relative);
    if (pieces.size() == 2) {
        checkDecoding(relative);
    }
    return 0;
}
