/*
 * Empties the buffer into one string and judges it line by line, so that a line IsSecretName
 * matches is dropped whole before the rest becomes hex.
 */
#include "network/http/connection/ReceivedDataLog.h"

#include "common/util/Hex.h"
#include "network/conversion/StreamBufConversions.h"
#include "network/url/SecretNames.h"

namespace network {

std::string ReceivedDataLogLine(boost::asio::streambuf& buffer) {
    const std::string received = conversion::StreamBufToString(buffer);
    std::string shown;
    std::size_t start = 0;
    while (start < received.size()) {
        // The end lies just past the newline. A last line without one makes find return npos,
        // which size - 1 caps: "a\nb" gives ends 2 and 3.
        const std::size_t end = std::min(received.find('\n', start), received.size() - 1) + 1;
        const std::string line = received.substr(start, end - start);
        if (!IsSecretName(line)) {
            shown += line;
        }
        start = end;
    }
    return "Data received: " + conversion::StringToHex(shown, false);
}

}  // namespace network
