// A media text of the backend as the media library reads it: the signalling
// message, its description's attributes, and the console's address, which
// must always be a web socket on this machine with a request target free of
// blanks and control characters.
#include "zqxmedialib/linux/MediaTexts.h"

#include "fuzz/support/FuzzInput.h"

#include <boost/asio/ip/address.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = fuzzsupport::text(data, size);
    namespace texts = zqxmedialib::texts;
    const auto media = texts::parseMediaText(text);
    const std::string description = media ? media->data : text;
    const std::string address = texts::attribute(description, "endpoint");
    texts::attribute(description, "ice-ufrag");
    for (const std::string& candidate : {address, text}) {
        const auto endpoint = texts::parseConsoleEndpoint(candidate);
        if (!endpoint) {
            continue;
        }
        fuzzsupport::require(endpoint->port != 0, "a port");
        fuzzsupport::require(!endpoint->target.empty() && endpoint->target.front() == '/', "a target");
        for (const char character : endpoint->target) {
            fuzzsupport::require(static_cast<unsigned char>(character) > ' ' && character != 0x7f, "a clean target");
        }
        boost::system::error_code error;
        const auto parsed = boost::asio::ip::make_address(endpoint->host, error);
        fuzzsupport::require(endpoint->host == "localhost" || (!error && parsed.is_loopback()), "this machine only");
    }
    return 0;
}
