// The identity header as an independent reader sees it: Python's base64 and
// json modules decode it into the four keys in order.
#include "unattended/protocol/AuthorizationHeader.h"

#include "support/MemoryParams.h"
#include "support/RecordingConnectionController.h"
#include "support/RunProgram.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace quillon::unattended {
namespace {

// The header's JSON as Python decodes it (strict base64, then json), written
// back compactly with the keys in their order.
std::string decodedByPython(const std::string& value) {
    // Collects the script's output. The value is handed over as a program argument and not pasted
    // into the script, so it needs no quoting there. The JSON module keeps the keys in the order
    // it read them, which makes their order testable.
    std::string output;
    const int status = testsupport::runProgram(
        {"/usr/bin/python3", "-c",
         "import base64, json, sys\n"
         "text = json.dumps(json.loads(base64.b64decode(sys.argv[1], validate=True)), separators=(',', ':'),\n"
         "                  ensure_ascii=False)\n"
         "sys.stdout.buffer.write(text.encode('utf-8') + b'\\n')",
         value},
        &output);
    EXPECT_EQ(status, 0) << value;
    // Cuts off the newline the script appends. Newlines inside values are escaped by the JSON
    // module, so the first one found is the end. If the script printed nothing the result is empty
    // and the caller's comparison fails as well.
    return output.substr(0, output.find('\n'));
}

// The cases in turn: the device token wins over the company token; an empty device token counts as
// missing; absent parameters become empty strings while their keys stay; quotes are escaped and
// letters beyond ASCII survive.
TEST(AuthorizationHeader, CarriesTheDeviceTokenElseTheCompanyToken) {
    const struct {
        std::map<std::string, std::string> params;
        std::string json;
    } cases[] = {
        {{{"DeviceToken", "dev-1"}, {"CompanyToken", "comp-1"}, {"InstallationId", "Ab3dE5gH9k"}, {"GroupId", "g7"},
          {"HostName", "mac-mini"}},
         R"({"TokenValue":"dev-1","InstallationId":"Ab3dE5gH9k","GroupId":"g7","HostName":"mac-mini"})"},
        {{{"DeviceToken", ""}, {"CompanyToken", "comp-1"}, {"InstallationId", "Ab3dE5gH9k"}, {"HostName", "m"}},
         R"({"TokenValue":"comp-1","InstallationId":"Ab3dE5gH9k","GroupId":"","HostName":"m"})"},
        {{{"InstallationId", "Ab3dE5gH9k"}},
         R"({"TokenValue":"","InstallationId":"Ab3dE5gH9k","GroupId":"","HostName":""})"},
        {{{"HostName", "Anna's \"Mac\" – Büro"}},
         R"({"TokenValue":"","InstallationId":"","GroupId":"","HostName":"Anna's \"Mac\" – Büro"})"},
    };
    for (const auto& c : cases) {
        const testsupport::MemoryParams params(c.params);
        const std::string value = authorizationHeaderValue(params);
        // Only the standard Base64 alphabet may occur. A line break, or the dash and underscore of
        // the URL variant, would fail here.
        EXPECT_EQ(value.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                  std::string::npos)
            << value;
        EXPECT_EQ(decodedByPython(value), c.json);
    }
}

TEST(AuthorizationHeader, IsPaddedForEveryLengthOfItsText) {
    // The JSON text without a host name is 74 bytes long; each letter of the
    // host name adds one.
    const struct {
        const char* hostName;
        const char* padding;
    } cases[] = {{"a", ""}, {"ab", "=="}, {"abc", "="}};
    // The texts are 75, 76 and 77 bytes long. 75 divides by three and needs no padding, 76 leaves
    // one byte and needs two signs, 77 leaves two and needs one.
    for (const auto& c : cases) {
        const testsupport::MemoryParams params({{"HostName", c.hostName}, {"InstallationId", "Ab3dE5gH9k"}});
        const std::string json = R"({"TokenValue":"","InstallationId":"Ab3dE5gH9k","GroupId":"","HostName":")" +
                                 std::string(c.hostName) + "\"}";
        const std::string value = authorizationHeaderValue(params);
        EXPECT_EQ(value.size() % 4, 0u) << value;
        // Every started group of three bytes takes four characters: 75 bytes give 100, while 76
        // and 77 both give 104.
        EXPECT_EQ(value.size(), (json.size() + 2) / 3 * 4) << value;
        // Counts the trailing equals signs. With 104 characters and the last other character at
        // index 101, 104 - 101 - 1 gives 2.
        const std::size_t fill = value.size() - value.find_last_not_of('=') - 1;
        EXPECT_EQ(fill, std::string(c.padding).size()) << json.size() << " bytes: " << value;
        EXPECT_EQ(decodedByPython(value), json);
    }
}

TEST(AuthorizationHeader, ReplacesTheConnectionsHeadersBeforeEachStart) {
    testsupport::MemoryParams params;
    params.values["CompanyToken"] = "comp-1";
    testsupport::RecordingConnectionController connection;
    loadConnectionHeaders(connection, params);
    // Taken before the device token is set, because the value is computed from the parameters as
    // they are at the moment.
    const std::string withCompanyToken = authorizationHeaderValue(params);
    params.values["DeviceToken"] = "dev-1";
    loadConnectionHeaders(connection, params);
    // Makes sure the two values differ; otherwise the journal below could not show that the second
    // load used the new token.
    EXPECT_NE(withCompanyToken, authorizationHeaderValue(params));
    // Each load clears before it adds, so the connection is left with one Authorization header and
    // not the old one beside the new.
    EXPECT_THAT(*connection.journal(),
                ::testing::ElementsAre("clearConnectionHeader()",
                                       "addToConnectionHeader(Authorization, " + withCompanyToken + ")",
                                       "clearConnectionHeader()",
                                       "addToConnectionHeader(Authorization, " + authorizationHeaderValue(params) + ")"));
}

}  // namespace
}  // namespace quillon::unattended
