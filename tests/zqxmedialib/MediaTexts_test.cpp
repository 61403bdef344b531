// The media library's signalling texts and the console address it accepts:
// a web socket on this machine only.
#include "zqxmedialib/linux/MediaTexts.h"

#include <gtest/gtest.h>

namespace {

using zqxmedialib::texts::parseConsoleEndpoint;

TEST(MediaTexts, ConsoleAddressesOnThisMachineOnly) {
    const struct {
        const char* address;
        bool accepted;
        const char* host;
        int port;
        const char* target;
    } cases[] = {
        {"ws://127.0.0.1:4000/media", true, "127.0.0.1", 4000, "/media"},
        {"ws://127.8.9.10:4000", true, "127.8.9.10", 4000, "/"},
        {"ws://localhost:80/a?b=c", true, "localhost", 80, "/a?b=c"},
        {"ws://[::1]:4000/media", true, "::1", 4000, "/media"},
        {"ws://192.0.2.1:4000/media", false, "", 0, ""},
        {"ws://console.example:4000/media", false, "", 0, ""},
        {"wss://127.0.0.1:4000/media", false, "", 0, ""},
        {"http://127.0.0.1:4000/media", false, "", 0, ""},
        {"ws://127.0.0.1/media", false, "", 0, ""},
        {"ws://127.0.0.1:0/", false, "", 0, ""},
        {"ws://127.0.0.1:65536/", false, "", 0, ""},
        {"ws://127.0.0.1:12a/", false, "", 0, ""},
        {"ws://[::1/", false, "", 0, ""},
        {"ws://127.0.0.1:4000/a b", false, "", 0, ""},
        {"ws://127.0.0.1:4000/a\r\nHost: x", false, "", 0, ""},
        {"", false, "", 0, ""},
    };
    for (const auto& row : cases) {
        const auto endpoint = parseConsoleEndpoint(row.address);
        // Ends the test at the first wrong verdict, so an empty endpoint is not dereferenced
        // below.
        ASSERT_EQ(endpoint.has_value(), row.accepted) << row.address;
        if (row.accepted) {
            EXPECT_EQ(endpoint->host, row.host) << row.address;
            EXPECT_EQ(endpoint->port, row.port) << row.address;
            EXPECT_EQ(endpoint->target, row.target) << row.address;
        }
    }
}

TEST(MediaTexts, TextsAndTheirAttributes) {
    // The built text goes straight back through the parser, so the line breaks inside the data
    // must survive.
    const auto text = zqxmedialib::texts::parseMediaText(
        zqxmedialib::texts::makeMediaText("answer", "a=ice-ufrag:ab\r\na=ice-pwd:c:d\r\n"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->type, "answer");
    EXPECT_EQ(zqxmedialib::texts::attribute(text->data, "ice-ufrag"), "ab");
    // Only the first colon ends the name; later ones belong to the value.
    EXPECT_EQ(zqxmedialib::texts::attribute(text->data, "ice-pwd"), "c:d");
    // A missing attribute reads as an empty string.
    EXPECT_EQ(zqxmedialib::texts::attribute(text->data, "endpoint"), "");
    // In turn: empty input, an array, a numeric type, missing data, and an object cut short.
    for (const char* broken : {"", "[]", "{\"type\":1,\"data\":\"\"}", "{\"type\":\"offer\"}", "{"}) {
        EXPECT_FALSE(zqxmedialib::texts::parseMediaText(broken)) << broken;
    }
}

}  // namespace
