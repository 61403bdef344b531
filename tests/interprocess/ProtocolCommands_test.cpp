/*
 * Pins the JSON form of the protocol commands, where a Root holds one Command variant under
 * "command" and the "$" member names the alternative. A table drives the full round trip:
 * serialize, compare with the exact text, parse into another Root, serialize again. The remaining
 * tests parse handwritten text to fix which payloads are refused and what a successful parse
 * leaves as it was when members are absent.
 */
#include "interprocess/protocol/Commands.h"
#include "persistence/Json.h"

#include <gtest/gtest.h>

namespace {

using namespace interprocess::protocol;

TEST(ProtocolCommands, EachCommandHasItsExactTextAndReadsBack) {
    const struct {
        Command command;
        // Position in the variant, so reordering the alternatives fails here even if the text
        // stays the same.
        std::size_t index;
        const char* json;
    } cases[] = {
        {ConnectTo{"Attended", "AttendedUi"}, 0, R"({"command":{"to":"Attended","from":"AttendedUi","$":"ConnectTo"}})"},
        {ConnectAccepted{"Attended"}, 1, R"({"command":{"from":"Attended","$":"ConnectAccepted"}})"},
        {ConnectRejected{}, 2, R"({"command":{"$":"ConnectRejected"}})"},
        {Disconnect{}, 3, R"({"command":{"$":"Disconnect"}})"},
        {Shutdown{}, 4, R"({"command":{"$":"Shutdown"}})"},
        {Ping{"a1B2c3D4e5"}, 5, R"({"command":{"id":"a1B2c3D4e5","$":"Ping"}})"},
        {Pong{{"a1B2c3D4e5"}}, 6, R"({"command":{"id":"a1B2c3D4e5","$":"Pong"}})"},
        {Data{R"({"id":"x","json":"{\"message\":{}}"})"}, 7,
         R"({"command":{"json":"{\"id\":\"x\",\"json\":\"{\\\"message\\\":{}}\"}","$":"Data"}})"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(c.command.index(), c.index);
        std::string text;
        ASSERT_TRUE(persistence::json_serialize(Root{c.command}, text));
        EXPECT_EQ(text, c.json);
        // Starts on index 3, so every row but Disconnect itself passes only if parsing switches
        // the alternative.
        Root read{Disconnect{}};
        ASSERT_TRUE(persistence::json_deserialize(text, read)) << text;
        EXPECT_EQ(read.command.index(), c.index) << text;
        // The index says nothing of the members; writing the result out again shows that their
        // values survived too.
        std::string again;
        ASSERT_TRUE(persistence::json_serialize(read, again));
        EXPECT_EQ(again, text);
    }
}

TEST(ProtocolCommands, APayloadThatNamesNoCommandDoesNotParse) {
    // In order: a string or an array instead of an object, no "$", a number as "$" (6 is Pong's
    // index, but only names count), an unknown name, a number where text belongs, and a missing
    // closing brace.
    for (const char* payload : {R"({"command":"Ping"})", R"({"command":[]})", R"({"command":{"id":"x"}})",
                                R"({"command":{"id":"x","$":6}})", R"({"command":{"id":"x","$":"Pang"}})",
                                R"({"command":{"to":5,"$":"ConnectTo"}})", R"({"command":{"$":"Ping"})"}) {
        Root read;
        EXPECT_FALSE(persistence::json_deserialize(payload, read)) << payload;
    }
}

TEST(ProtocolCommands, AnObjectWithoutCommandParsesAndKeepsTheCommandAFreshRootIsAnEmptyConnectTo) {
    // Shutdown rather than the default, so that a parse resetting the command to index 0 would
    // show.
    Root read{Shutdown{}};
    ASSERT_TRUE(persistence::json_deserialize(R"({"other":1})", read));
    ASSERT_EQ(read.command.index(), 4u);
    Root fresh;
    ASSERT_TRUE(persistence::json_deserialize("{}", fresh));
    // Must hold before std::get, which throws on any other alternative.
    ASSERT_EQ(fresh.command.index(), 0u);
    EXPECT_EQ(std::get<ConnectTo>(fresh.command).to, "");
    EXPECT_EQ(std::get<ConnectTo>(fresh.command).from, "");
}

TEST(ProtocolCommands, AMissingMemberKeepsItsEmptyDefaultAndTheBoxedFormReads) {
    Root read;
    // Boxed form: the members sit in "$v", beside "$" instead of next to it.
    ASSERT_TRUE(persistence::json_deserialize(R"({"command":{"$v":{"to":"Unattended"},"$":"ConnectTo"}})", read));
    ASSERT_EQ(read.command.index(), 0u);
    EXPECT_EQ(std::get<ConnectTo>(read.command).to, "Unattended");
    EXPECT_EQ(std::get<ConnectTo>(read.command).from, "");
}

}  // namespace
