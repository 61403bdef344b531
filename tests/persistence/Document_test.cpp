// Whole texts: strict parsing, an object root, and reading in place.
#include "persistence/Json.h"

#include <gtest/gtest.h>

namespace {

using persistence::member_variable;

// The defaults are neither empty nor zero, so a member the reader left alone differs from one it
// reset.
struct Pair {
    std::string first = "default";
    int second = 1;
    std::string third = "default";

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("first", &first) & member_variable("second", &second)
            & member_variable("third", &third);
    }
};

TEST(Document, OnlyOneStrictJsonObjectIsRead) {
    const char* const refused[] = {
        "",
        "   ",
        "{",
        R"({"first":"a"} {"first":"b"})",
        R"({"first":"a"}x)",
        R"({"first":"a",})",
        R"({'first':"a"})",
        R"({"first":"a"} // comment)",
        R"({"second":NaN})",
        R"(["first"])",
        R"("first")",
        "7",
        "null",
    };
    // Each text gets a new Pair, and first must still hold its default. In the text with two
    // objects the first one is complete, yet its "a" may not arrive: the whole text has to be
    // accepted before members are read.
    for (const char* text : refused) {
        Pair value;
        EXPECT_FALSE(persistence::json_deserialize(text, value)) << text;
        EXPECT_EQ(value.first, "default") << text;
    }
    Pair value;
    EXPECT_TRUE(persistence::json_deserialize(" \n{\"first\":\"a\"}\t ", value));
    EXPECT_EQ(value.first, "a");
}

TEST(Document, MissingMembersKeepTheirValuesAndUnknownOnesAreIgnored) {
    Pair value;
    ASSERT_TRUE(persistence::json_deserialize(R"({"unknown":[{}],"second":5})", value));
    EXPECT_EQ(value.first, "default");
    EXPECT_EQ(value.second, 5);
    EXPECT_EQ(value.third, "default");
}

TEST(Document, AFailedMemberDoesNotStopTheOthers) {
    Pair value;
    // A false result does not mean an untouched value: first and third are taken, while second
    // keeps its 1 because "two" is no number.
    EXPECT_FALSE(persistence::json_deserialize(R"({"first":"a","second":"two","third":"c"})", value));
    EXPECT_EQ(value.first, "a");
    EXPECT_EQ(value.second, 1);
    EXPECT_EQ(value.third, "c");
}

TEST(Document, TheTextEndsAtItsFirstNul) {
    Pair value;
    // The object takes 13 bytes, the NUL one and garbage seven; the 22nd is the literal's own
    // terminator. Strict parsing would refuse the trailing word if it were read.
    EXPECT_TRUE(persistence::json_deserialize(std::string("{\"first\":\"a\"}\0garbage", 22), value));
    EXPECT_EQ(value.first, "a");
}

TEST(Document, DeepNestingIsRefusedOrSkippedWithoutExhaustingTheStack) {
    const std::size_t depth = 1000000;
    Pair value;
    // A reader that recursed once per bracket would need a million stack frames here.
    EXPECT_FALSE(persistence::json_deserialize(std::string(depth, '['), value));
    // Balanced this time, so the text is valid: the deep array belongs to an unknown key, and
    // second after it must still be reached.
    const std::string skipped = R"({"unknown":)" + std::string(depth, '[') + std::string(depth, ']') + R"(,"second":3})";
    EXPECT_TRUE(persistence::json_deserialize(skipped, value));
    EXPECT_EQ(value.second, 3);
}

TEST(Document, AMapIsAnObjectRoot) {
    std::string text;
    // The entries are given as b, a but written as a, b, since std::map iterates in key order.
    ASSERT_TRUE(persistence::json_serialize(std::map<std::string, std::string>{{"b", "2"}, {"a", "1"}}, text));
    EXPECT_EQ(text, R"({"a":"1","b":"2"})");
    std::map<std::string, std::string> read;
    ASSERT_TRUE(persistence::json_deserialize(text, read));
    EXPECT_EQ(read.size(), 2u);
}

TEST(Document, AValueNestsIntoAnotherDocument) {
    rapidjson::Document document(rapidjson::kObjectType);
    rapidjson::Value nested;
    // The nested value is built with the outer document's allocator, because AddMember moves it in
    // without copying and its memory must live as long as the document.
    ASSERT_TRUE(persistence::json_serialize(Pair(), nested, document.GetAllocator()));
    document.AddMember("pair", nested, document.GetAllocator());
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
    EXPECT_STREQ(buffer.GetString(), R"({"pair":{"first":"default","second":1,"third":"default"}})");
}

}  // namespace
