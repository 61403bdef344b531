/*
 * Feeds sample texts to the two masking functions and compares the whole returned string, so a
 * change outside the masked values fails as surely as a secret left in. maskPayload brings its own
 * choice of what to hide, while maskMembers hides the members its caller lists.
 */
#include "interprocess/PayloadMasking.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace interprocess {
namespace {

// A masked value becomes the string "***" whatever its type, so the number 1234, null and an
// object all look alike. In the two-level case 4711 sits in JSON held as a string inside another
// such string, and the result must keep the escaping of both levels.
TEST(PayloadMasking, SecretsAtAnyDepthAndInNestedTexts) {
    const struct {
        const char* what;
        // A std::string keeps bytes past a zero: the zero byte case is 16 + 1 + 4 = 21 bytes long,
        // and a plain C string would lose the tail before the call.
        std::string text;
        std::string shown;
    } cases[] = {
        {"top level", R"({"password":"p1","user":"u"})", R"({"password":"***","user":"u"})"},
        {"in an array, any value type", R"([{"pinCode":1234},{"pinCode":null}])",
         R"([{"pinCode":"***"},{"pinCode":"***"}])"},
        {"nested text, two levels",
         R"({"command":{"json":"{\"message\":\"{\\\"pinCode\\\":\\\"4711\\\"}\"}","$":"Data"}})",
         R"({"command":{"json":"{\"message\":\"{\\\"pinCode\\\":\\\"***\\\"}\"}","$":"Data"}})"},
        {"object value", R"({"password":{"a":"b"}})", R"({"password":"***"})"},
        {"a clipboard text", R"({"message":{"text":"copied","forcePaste":true,"$":"SetTextClipboardRequest"}})",
         R"({"message":{"text":"***","forcePaste":true,"$":"SetTextClipboardRequest"}})"},
        {"other names stay", R"({"passwords":"x", "Password" : "y"})", R"({"passwords":"x", "Password" : "y"})"},
        {"not JSON", R"(password":"x)", R"(password":"x)"},
        {"cut off", R"({"password":"x")", R"({"password":"x")"},
        {"a text holding JSON", R"("{\"password\":\"x\"}")", R"("{\"password\":\"***\"}")"},
        {"too deep to walk", std::string(100, '[') + R"({"a":1})" + std::string(100, ']'), "***"},
        // Read as the receivers read it: byte-order-mark bytes in front are
        // skipped, and the text ends at a zero byte.
        {"byte-order mark", "\xEF\xBB\xBF" R"({"password":"x"})", R"({"password":"***"})"},
        {"stray byte-order-mark byte", "\xBF" R"({"password":"x"})", R"({"password":"***"})"},
        {"zero byte", std::string(R"({"password":"x"})") + '\0' + "tail", R"({"password":"***"})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(maskPayload(c.text), c.shown) << c.what;
    }
}

TEST(PayloadMasking, OtherNamesMaskOnlyTheirOwnMembers) {
    const std::vector<std::string> tokens{"DeviceToken", "Token"};
    // Names match whole and only as member names: "UpdateDeviceToken" is a value and "Tokens" is
    // longer, so both stay. The password stays too, because the given list replaces the names
    // maskPayload hides.
    EXPECT_EQ(maskMembers(R"({"Type":"UpdateDeviceToken","Token":"t","password":"p","Tokens":"x"})", tokens),
              R"({"Type":"UpdateDeviceToken","Token":"***","password":"p","Tokens":"x"})");
    EXPECT_EQ(maskMembers(R"({"Type":"Heartbeat"})", tokens), R"({"Type":"Heartbeat"})");
}

}  // namespace
}  // namespace interprocess
