// The crash upload address. An address taken apart must give a request line
// and a Host header without blanks or control bytes, and must read back the
// same when it is put together again.
#include "crashpad/handler/UploadUrl.h"

#include "fuzz/support/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto url = crashpad::handler::parseUploadUrl(fuzzsupport::text(data, size));
    if (!url) {
        return 0;
    }
    fuzzsupport::require(fuzzsupport::fitsARequestLine(url->target), "the target has no blank or control byte");
    fuzzsupport::require(fuzzsupport::fitsARequestLine(url->hostHeader()),
                         "the Host header has no blank or control byte");
    fuzzsupport::require(!url->target.empty() && url->target[0] == '/', "the target is a path");

    const std::string scheme = url->tls ? "https://" : "http://";
    const auto again = crashpad::handler::parseUploadUrl(scheme + url->hostHeader() + url->target);
    fuzzsupport::require(again && again->tls == url->tls && again->host == url->host && again->port == url->port &&
                             again->target == url->target,
                         "an address put together again reads the same");
    const auto redacted = crashpad::handler::parseUploadUrl(url->redacted());
    fuzzsupport::require(redacted && redacted->host == url->host && redacted->port == url->port,
                         "the address in messages reads as the same server");
    return 0;
}
