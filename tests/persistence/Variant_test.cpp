// Variants: the "$" tag after the members, both forms on reading, and a
// failed read that keeps the variant as it was.
#include "persistence/Json.h"

#include <gtest/gtest.h>

namespace {

using persistence::member_variable;

namespace tagged {

struct InputFailStateResponse {
    bool fail = false;
    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("fail", &fail);
    }
};

// Without members the tag is all that is written, which makes this the shortest form an
// alternative can have.
struct QuitRequest {
    template <typename Archive>
    void Persist(Archive&) {}
};

struct Ping {
    std::string id;
    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("id", &id);
    }
};

// The same members as Ping; only the tag tells them apart.
struct Pong : Ping {};

}  // namespace tagged

using Message = std::variant<tagged::QuitRequest, tagged::InputFailStateResponse, tagged::Ping, tagged::Pong, int>;

// A default Holder contains the first alternative, QuitRequest at index 0. The tests rely on this
// when they expect another index after a read.
struct Holder {
    Message message;
    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("message", &message);
    }
};

// The variant is written as a member of Holder, so each expected text has the outer "message" key.
std::string write(const Message& message) {
    std::string json;
    EXPECT_TRUE(persistence::json_serialize(Holder{message}, json));
    return json;
}

TEST(Variant, TheTagFollowsTheMembersAndReadsBack) {
    // Structures carry the tag beside their own members. An int has no members to stand beside, so
    // its value is boxed under "$v".
    const struct {
        Message message;
        const char* json;
    } cases[] = {
        {tagged::InputFailStateResponse{true}, R"({"message":{"fail":true,"$":"InputFailStateResponse"}})"},
        {tagged::QuitRequest{}, R"({"message":{"$":"QuitRequest"}})"},
        {tagged::Ping{{"a1"}}, R"({"message":{"id":"a1","$":"Ping"}})"},
        {tagged::Pong{{"b2"}}, R"({"message":{"id":"b2","$":"Pong"}})"},
        {42, R"({"message":{"$v":42,"$":"int"}})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(write(c.message), c.json);
        // Reading starts from a different alternative in all cases but the first, where fail has
        // to change from false to true instead. An untouched variant would thus be noticed each
        // time.
        Holder read{tagged::InputFailStateResponse{}};
        ASSERT_TRUE(persistence::json_deserialize(c.json, read)) << c.json;
        // The alternatives define no comparison, so the index proves the type and writing the
        // value again proves the content.
        EXPECT_EQ(read.message.index(), c.message.index()) << c.json;
        EXPECT_EQ(write(read.message), c.json);
    }
}

TEST(Variant, MembersAreReadFromTheBoxOrFromTheObjectItself) {
    // The same value three ways: boxed under "$v", beside the tag, and with the tag first and an
    // unknown member last. The tag is thus found by name, wherever it stands.
    for (const char* json : {R"({"message":{"$v":{"fail":true},"$":"InputFailStateResponse"}})",
                             R"({"message":{"fail":true,"$":"InputFailStateResponse"}})",
                             R"({"message":{"$":"InputFailStateResponse","fail":true,"extra":[1]}})"}) {
        Holder read;
        ASSERT_TRUE(persistence::json_deserialize(json, read)) << json;
        ASSERT_EQ(read.message.index(), 1u) << json;
        EXPECT_TRUE(std::get<tagged::InputFailStateResponse>(read.message).fail) << json;
    }
    Holder boxedNumber;
    ASSERT_TRUE(persistence::json_deserialize(R"({"message":{"$v":-5,"$":"int"}})", boxedNumber));
    EXPECT_EQ(std::get<int>(boxedNumber.message), -5);
}

TEST(Variant, AnUnreadableTagOrAlternativeKeepsThePreviousValue) {
    // In turn: no tag, a tag that is not a string, an unknown name, a name in the wrong case, a
    // known alternative whose member does not fit, a box of the wrong type, a fraction for an int,
    // and two values that are no object.
    const char* const refused[] = {
        R"({"message":{"id":"x"}})",
        R"({"message":{"id":"x","$":5}})",
        R"({"message":{"id":"x","$":"Pang"}})",
        R"({"message":{"id":"x","$":"ping"}})",
        R"({"message":{"id":5,"$":"Ping"}})",
        R"({"message":{"$v":"text","$":"Ping"}})",
        R"({"message":{"$v":1.5,"$":"int"}})",
        R"({"message":"Ping"})",
        R"({"message":null})",
    };
    for (const char* json : refused) {
        // The start value is a Pong while several texts name Ping. Index 3 and the old id must
        // both survive, so a failed alternative may not replace the variant even when its tag was
        // recognised.
        Holder read{tagged::Pong{{"kept"}}};
        EXPECT_FALSE(persistence::json_deserialize(json, read)) << json;
        ASSERT_EQ(read.message.index(), 3u) << json;
        EXPECT_EQ(std::get<tagged::Pong>(read.message).id, "kept") << json;
    }
}

TEST(Variant, APongIsReadAsAPongThoughAPingHasTheSameMembers) {
    // The default is QuitRequest, so index 3 can only come from the tag; choosing by matching
    // members would have met Ping at index 2 first.
    Holder read;
    ASSERT_TRUE(persistence::json_deserialize(R"({"message":{"id":"x","$":"Pong"}})", read));
    ASSERT_EQ(read.message.index(), 3u);
    EXPECT_EQ(std::get<tagged::Pong>(read.message).id, "x");
}

TEST(Variant, AMissingVariantMemberKeepsItsDefaultAlternative) {
    Holder read;
    // The absent key is no error, and the variant stays at index 0.
    ASSERT_TRUE(persistence::json_deserialize("{}", read));
    EXPECT_EQ(read.message.index(), 0u);
}

TEST(TypeName, TheNameAfterTheLastColon) {
    EXPECT_STREQ(persistence::undecoratedTypeName<tagged::InputFailStateResponse>().c_str(), "InputFailStateResponse");
    // Comparing addresses shows that repeated calls return a reference to one and the same object
    // for a type, not a new one each time.
    EXPECT_EQ(&persistence::undecoratedTypeName<tagged::Ping>(), &persistence::undecoratedTypeName<tagged::Ping>());
    const struct {
        const char* mangled;
        const char* name;
    } cases[] = {
        {typeid(tagged::Pong).name(), "Pong"},
        {typeid(int).name(), "int"},
        // Not mangled names: taken as they stand, with the prefixes of other
        // platforms' demanglers dropped.
        {"class a::b::C", "C"},
        {"struct D", "D"},
        {"class struct a::E", "E"},
        {"plain", "plain"},
    };
    // The name is read within the same statement, while the temporary that supplies it still
    // exists. "class struct a::E" loses both prefixes and the scope, and "plain" has nothing to
    // drop.
    for (const auto& c : cases) {
        EXPECT_STREQ(persistence::scoped_undecorated_name_base(c.mangled).name(), c.name) << c.mangled;
    }
}

}  // namespace
