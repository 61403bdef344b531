/*
 * Checks the accept value computed for a known key, and the shape of freshly made keys by decoding
 * them back to bytes.
 */
#include "network/websocket/WebSocketHandshake.h"

#include "common/util/Base64.h"

#include <gtest/gtest.h>

namespace network {
namespace {

TEST(WebSocketHandshake, AcceptValueOfTheProtocolsExample) {
    // RFC 6455 section 1.3.
    EXPECT_EQ(websockethandshake::AcceptFor("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(WebSocketHandshake, KeysAreFreshVersion4UuidsInBase64) {
    const std::string first = websockethandshake::MakeKey();
    const std::string second = websockethandshake::MakeKey();
    EXPECT_NE(first, second);
    for (const std::string& key : {first, second}) {
        ASSERT_EQ(key.size(), 24u);
        EXPECT_EQ(key.substr(22), "==");
        const std::vector<std::uint8_t> bytes = common::util::base64Decode(key);
        ASSERT_EQ(bytes.size(), 16u);
        // The high half of byte 6 holds the UUID's version, and the top two bits of byte 8, binary
        // 10, its variant.
        EXPECT_EQ(bytes[6] >> 4, 4);
        EXPECT_EQ(bytes[8] >> 6, 2);
    }
}

}  // namespace
}  // namespace network
