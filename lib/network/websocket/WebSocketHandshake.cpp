/*
 * Makes the random key for a client's upgrade request and derives the answer expected for it, so
 * the key must be kept until the response is checked.
 */
#include "network/websocket/WebSocketHandshake.h"

#include "common/cryptography/Hash.h"
#include "common/cryptography/RandomSequence.h"
#include "common/util/Base64.h"

#include <cstdint>

namespace network::websockethandshake {

namespace {

constexpr const char* kAcceptGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

}  // namespace

std::string MakeKey() {
    std::uint8_t bytes[16];
    if (!cryptography::SecureRandomSequence(bytes, sizeof(bytes))) {
        return {};
    }
    // Version 4, variant RFC 4122.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    // The result lies in 0x80 to 0xBF; 122 of the 128 bits stay random.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return conversion::Base64Encode(bytes, sizeof(bytes));
}

std::string AcceptFor(const std::string& key) {
    // The key enters as its Base64 text, not as the 16 decoded bytes.
    const std::string text = key + kAcceptGuid;
    return conversion::Base64Encode(cryptography::Hash<cryptography::SHA1>::ToByteBuffer(text.data(), text.size()));
}

}  // namespace network::websockethandshake
