// Every kind of member: its exact JSON form, and what the reader takes and
// refuses.
#include "persistence/Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace {

using persistence::member_variable;

// The fixed underlying types make every 32-bit value of the matching signedness valid, also those
// without an enumerator, which the tests below use for -3 and 4294967295.
enum class Signed : std::int32_t { A = 1 };
enum class Unsigned : std::uint32_t { A = 1 };

struct Nested {
    int n = 0;
    std::string s;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("n", &n) & member_variable("s", &s);
    }
};

// Writes and reads itself: a text member "own" holding its number.
struct SelfWritten {
    int number = 0;

    // The number's text is a temporary, so the string value is given the allocator to copy it. A
    // negative number still fills the object but returns false, which gives the tests a nested
    // type that can refuse to be written.
    bool ToJSON(rapidjson::Value& value, persistence::JsonAllocator& allocator) const {
        value.SetObject();
        value.AddMember("own", rapidjson::Value(std::to_string(number).c_str(), allocator), allocator);
        return number >= 0;
    }
    // The checks run from the outside in, since RapidJSON lets members be looked up only on an
    // object, and GetString needs a string. A refusal returns before number is touched.
    bool FromJSON(const rapidjson::Value& value) {
        if (!value.IsObject() || !value.HasMember("own") || !value["own"].IsString()) {
            return false;
        }
        number = std::stoi(value["own"].GetString());
        return true;
    }
};

// One member per supported kind, so a single object exercises the writer and the reader for all of
// them. The initial values are also what a refused read has to leave behind.
struct AllKinds {
    bool flag = false;
    int integer = 0;
    Signed signedEnum = Signed::A;
    Unsigned unsignedEnum = Unsigned::A;
    unsigned int unsignedInteger = 0;
    unsigned short port = 0;
    long long wide = 0;
    unsigned long long unsignedWide = 0;
    double real = 0;
    std::string text;
    std::wstring wideText;
    std::vector<std::uint8_t> bytes;
    std::vector<std::string> texts;
    std::vector<Nested> structures;
    std::map<std::string, std::string> map;
    boost::optional<int> optional;
    persistence::Sensitive<std::string> secret;
    persistence::Sensitive<std::wstring> wideSecret;
    Nested nested;
    SelfWritten own;

    // The order of this chain is the order of the keys in the written text, so a member added or
    // moved here changes the exact texts expected below.
    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("flag", &flag) & member_variable("integer", &integer)
            & member_variable("signedEnum", &signedEnum) & member_variable("unsignedEnum", &unsignedEnum)
            & member_variable("unsignedInteger", &unsignedInteger) & member_variable("port", &port)
            & member_variable("wide", &wide) & member_variable("unsignedWide", &unsignedWide)
            & member_variable("real", &real) & member_variable("text", &text)
            & member_variable("wideText", &wideText) & member_variable("bytes", &bytes)
            & member_variable("texts", &texts) & member_variable("structures", &structures)
            & member_variable("map", &map) & member_variable("optional", &optional)
            & member_variable("secret", &secret) & member_variable("wideSecret", &wideSecret)
            & member_variable("nested", &nested) & member_variable("own", &own);
    }
};

namespace named {
enum class Colour { Red, Green };
// It stands in the namespace of the enumeration, where argument-dependent lookup finds it from the
// outside. It affects writing only; reading still expects the number.
inline const char* JsonText(Colour colour) {
    return colour == Colour::Red ? "Red" : "Green";
}
}  // namespace named

// Green is the default, so that reading 0, which is Red, makes a visible change.
struct Painted {
    named::Colour colour = named::Colour::Green;
    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("colour", &colour);
    }
};

// A list of floating-point numbers, where a single element can be without a JSON form.
struct InVector {
    std::vector<float> values;
    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("values", &values);
    }
};

struct Holder {
    std::vector<SelfWritten> list;
    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("list", &list);
    }
};

// EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
// value. After a failed write the caller compares an empty text.
std::string text(const AllKinds& value) {
    std::string json;
    EXPECT_TRUE(persistence::json_serialize(value, json));
    return json;
}

// The JSON form one member has after a read, as the writer gives it.
std::string memberForm(const AllKinds& value, const char* key) {
    // The whole object is written, parsed again and reduced to the one member, so members of every
    // type can be compared as text. The parsed text is held in a local because root() is used
    // until the writer has finished.
    const persistence::ParsedJson parsed(text(value));
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    parsed.root()[key].Accept(writer);
    return buffer.GetString();
}

// The enumerations show 1 because that is the value of their only enumerator. An empty
// boost::optional is written as null under its key, unlike the members declared with
// optional_member further down.
const char kDefaultText[] =
    R"({"flag":false,"integer":0,"signedEnum":1,"unsignedEnum":1,"unsignedInteger":0,"port":0,"wide":0,)"
    R"("unsignedWide":0,"real":0.0,"text":"","wideText":"","bytes":[],"texts":[],"structures":[],"map":{},)"
    R"("optional":null,"secret":{"sensitive":""},"wideSecret":{"sensitive":""},"nested":{"n":0,"s":""},)"
    R"("own":{"own":"0"}})";

TEST(MemberKinds, EveryKindHasItsExactCompactForm) {
    EXPECT_EQ(text(AllKinds()), kDefaultText);

    AllKinds value;
    value.flag = true;
    // The smallest int is spelled as a difference because 2147483648 does not fit an int, and the
    // minus sign would be applied to a wider type.
    value.integer = -2147483647 - 1;
    value.signedEnum = static_cast<Signed>(-3);
    value.unsignedEnum = static_cast<Unsigned>(4294967295u);
    value.unsignedInteger = 4294967295u;
    value.port = 65535;
    value.wide = std::numeric_limits<long long>::min();
    value.unsignedWide = std::numeric_limits<unsigned long long>::max();
    value.real = 0.1;
    value.text = std::string("a\"b\\c\n\x01", 7) + std::string(1, '\0') + "z";
    value.wideText = L"\u00e4\u20ac\U0001F600";
    value.bytes = {0, 127, 255};
    value.texts = {"x", ""};
    value.structures = {{1, "one"}, {2, "two"}};
    value.map = {{"b", "2"}, {"a", "1"}};
    value.optional = 7;
    value.secret = std::string("abc");
    value.wideSecret = std::wstring(L"\u00fc");
    value.nested = {5, "five"};
    value.own.number = 12;
    const std::string written = text(value);
    EXPECT_EQ(written,
              R"({"flag":true,"integer":-2147483648,"signedEnum":-3,"unsignedEnum":4294967295,)"
              R"("unsignedInteger":4294967295,"port":65535,"wide":-9223372036854775808,)"
              R"("unsignedWide":18446744073709551615,"real":0.1,"text":"a\"b\\c\n\u0001\u0000z",)"
              "\"wideText\":\"\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80\","
              R"("bytes":[0,127,255],"texts":["x",""],"structures":[{"n":1,"s":"one"},{"n":2,"s":"two"}],)"
              R"("map":{"a":"1","b":"2"},"optional":7,"secret":{"sensitive":"abc"},)"
              "\"wideSecret\":{\"sensitive\":\"\xC3\xBC\"},"
              R"("nested":{"n":5,"s":"five"},"own":{"own":"12"}})");

    AllKinds read;
    ASSERT_TRUE(persistence::json_deserialize(written, read));
    // Writing the read object again compares all members at once. The two texts are then compared
    // directly as well, because a loss that gives the same JSON would not show in this line.
    EXPECT_EQ(text(read), written);
    EXPECT_EQ(read.text, value.text);
    EXPECT_EQ(read.wideText, value.wideText);
}

// One row of the table: the JSON offered for one key, whether the read as a whole succeeds, and
// what the member looks like afterwards.
struct ReadCase {
    const char* key;
    const char* json;
    bool accepted;
    // The member's form after the read; a refused value leaves the default.
    const char* after;
};

// GoogleTest finds this by argument-dependent lookup and uses it to describe a failing row;
// without it the struct would be printed as raw bytes.
void PrintTo(const ReadCase& c, std::ostream* out) {
    *out << c.key << " given " << c.json;
}

class ReadingAMember : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadingAMember, TakesOnlyItsOwnForm) {
    const ReadCase& c = GetParam();
    AllKinds value;
    // The map and the optional start filled, so the table can tell merging from replacing, and an
    // ignored null from one that clears.
    value.map = {{"c", "3"}};
    value.optional = 9;
    // The input holds just the key under test, so the result of the read depends on that member
    // alone.
    const std::string input = std::string("{\"") + c.key + "\":" + c.json + "}";
    EXPECT_EQ(persistence::json_deserialize(input, value), c.accepted) << input;
    EXPECT_EQ(memberForm(value, c.key), c.after) << input;
}

// Integers are taken by kind and range, not by numeric value: 1.0 and 1e3 are refused because they
// parse as doubles. A list with one bad element ends up empty. A map merges into its present
// entries and stops at the first bad one: given a, a faulty b and d, it holds a and the earlier c,
// but not d. A null for the optional succeeds and leaves the 9 in place.
const ReadCase kReadCases[] = {
    {"flag", "true", true, "true"},
    {"flag", "1", false, "false"},
    {"flag", "\"true\"", false, "false"},
    {"flag", "null", false, "false"},
    {"integer", "-2147483648", true, "-2147483648"},
    {"integer", "2147483648", false, "0"},
    {"integer", "1.0", false, "0"},
    {"integer", "1e3", false, "0"},
    {"integer", "\"1\"", false, "0"},
    {"signedEnum", "-7", true, "-7"},
    {"signedEnum", "2147483648", false, "1"},
    {"unsignedEnum", "4294967295", true, "4294967295"},
    {"unsignedEnum", "-1", false, "1"},
    {"unsignedInteger", "4294967295", true, "4294967295"},
    {"unsignedInteger", "4294967296", false, "0"},
    {"unsignedInteger", "-1", false, "0"},
    {"port", "65535", true, "65535"},
    {"port", "65536", false, "0"},
    {"wide", "-9223372036854775808", true, "-9223372036854775808"},
    {"wide", "9223372036854775808", false, "0"},
    {"unsignedWide", "18446744073709551615", true, "18446744073709551615"},
    {"unsignedWide", "18446744073709551616", false, "0"},
    {"unsignedWide", "-1", false, "0"},
    {"text", "\"x\"", true, "\"x\""},
    {"text", "1", false, "\"\""},
    {"text", "null", false, "\"\""},
    {"bytes", "[0,255]", true, "[0,255]"},
    {"bytes", "[256]", false, "[]"},
    {"bytes", "[-1]", false, "[]"},
    {"bytes", "[\"a\"]", false, "[]"},
    {"bytes", "[1.0]", false, "[]"},
    {"bytes", "{}", false, "[]"},
    {"texts", "[\"a\",\"b\"]", true, "[\"a\",\"b\"]"},
    {"texts", "[\"a\",1]", false, "[]"},
    {"structures", "[{\"n\":1},{\"s\":\"x\"}]", true, R"([{"n":1,"s":""},{"n":0,"s":"x"}])"},
    {"structures", "[{\"n\":1},2]", false, "[]"},
    {"map", R"({"b":"2","a":"1"})", true, R"({"a":"1","b":"2","c":"3"})"},
    {"map", R"({"c":"new"})", true, R"({"c":"new"})"},
    {"map", R"({"a":"1","b":2,"d":"4"})", false, R"({"a":"1","c":"3"})"},
    {"map", "[]", false, R"({"c":"3"})"},
    {"optional", "null", true, "9"},
    {"optional", "5", true, "5"},
    {"optional", "true", false, "9"},
    {"secret", R"({"sensitive":"abc"})", true, R"({"sensitive":"abc"})"},
    {"secret", "{}", true, R"({"sensitive":""})"},
    {"secret", "\"abc\"", false, R"({"sensitive":""})"},
    {"nested", R"({"s":"only","extra":[1]})", true, R"({"n":0,"s":"only"})"},
    {"nested", "[]", false, R"({"n":0,"s":""})"},
    {"nested", "null", false, R"({"n":0,"s":""})"},
    {"own", R"({"own":"42"})", true, R"({"own":"42"})"},
    {"own", R"({"own":42})", false, R"({"own":"0"})"},
};

// Keys repeat in the table and test names must be unique, so the row's index is appended: the
// first rows become flag0 to flag3, the next integer4.
INSTANTIATE_TEST_SUITE_P(Cases, ReadingAMember, testing::ValuesIn(kReadCases), [](const auto& info) {
    return std::string(info.param.key) + std::to_string(info.index);
});

TEST(MemberKinds, AValueWithoutJsonFormFailsTheWholeWriteAndLeavesTheText) {
    // Each case spoils one member of an otherwise writable object: NaN and infinity have no JSON
    // form, and the negative number makes the nested ToJSON return false.
    const auto failing = [](AllKinds& value, int which) {
        switch (which) {
            case 0: value.real = std::numeric_limits<double>::quiet_NaN(); break;
            case 1: value.real = -std::numeric_limits<double>::infinity(); break;
            case 2: value.own.number = -1; break;  // its ToJSON refuses
            default: break;
        }
    };
    for (int which = 0; which < 3; ++which) {
        AllKinds value;
        failing(value, which);
        // The text starts non-empty so that a partly written or cleared result would be noticed.
        // The output is replaced only when the whole write succeeds.
        std::string json = "kept";
        EXPECT_FALSE(persistence::json_serialize(value, json)) << which;
        EXPECT_EQ(json, "kept") << which;
    }
    std::string json = "kept";
    // The first element is valid, so the failure comes when the list has already been started;
    // even then nothing of it may reach the text.
    EXPECT_FALSE(persistence::json_serialize(InVector{{1.0f, std::nanf("")}}, json));
    EXPECT_EQ(json, "kept");
    // 0.5 is exact in binary, so widening the float to double adds no digits to the expected text.
    ASSERT_TRUE(persistence::json_serialize(InVector{{0.5f}}, json));
    EXPECT_EQ(json, R"({"values":[0.5]})");
}

// The text is streamed without building the value's document; it must be
// the document's text byte for byte, at the ends of every number's range and
// for a text long enough to outgrow the first room, with every character
// the writer escapes.
TEST(MemberKinds, TheStreamedTextIsTheTextOfTheValuesDocument) {
    AllKinds value;
    value.flag = true;
    value.integer = std::numeric_limits<int>::min();
    value.unsignedInteger = std::numeric_limits<unsigned>::max();
    value.port = 65535;
    value.wide = std::numeric_limits<long long>::min();
    value.unsignedWide = std::numeric_limits<unsigned long long>::max();
    value.real = -0.0;
    // Forty copies of each character from 1 to 127 give 5080 characters, more still once the
    // control characters, quotes and backslashes are escaped. NUL is left out here and covered by
    // the exact-form test above.
    for (int c = 1; c < 128; ++c) {
        value.text += std::string(40, static_cast<char>(c));
    }
    value.text += "\xc3\xa9\xe2\x82\xac";
    value.wideText = L"\u00e9\U0001F600";
    value.bytes = {0, 255};
    value.texts = {"a", "\"b\""};
    value.structures = {Nested{-1, "x"}, Nested{}};
    value.map = {{"k\n", "v"}};
    value.optional = -7;
    value.secret.value = "p4ss";
    value.nested = Nested{3, "\\"};
    value.own.number = 9;
    // These are the values where number formatting tends to differ: a zero that must keep its
    // sign, a large exponent, the smallest positive double, and a fraction without an exact binary
    // form.
    for (const double real : {-0.0, 1e300, 5e-324, 0.1}) {
        value.real = real;
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        ASSERT_TRUE(persistence::json_serialize(value, writer));
        // The reference text comes from the overload that takes a RapidJSON writer, the other from
        // the one that fills a string. It is built with its length, so the comparison covers every
        // byte.
        EXPECT_EQ(text(value), std::string(buffer.GetString(), buffer.GetSize())) << real;
    }
}

TEST(MemberKinds, AnEnumerationWithATextFormIsWrittenAsTextAndReadOnlyAsANumber) {
    std::string json;
    ASSERT_TRUE(persistence::json_serialize(Painted(), json));
    EXPECT_EQ(json, R"({"colour":"Green"})");
    Painted read;
    // The reader does not take back what the writer produces for such an enumeration: a name is
    // refused, and 0 is accepted as Red.
    EXPECT_FALSE(persistence::json_deserialize(R"({"colour":"Red"})", read));
    ASSERT_TRUE(persistence::json_deserialize(R"({"colour":0})", read));
    EXPECT_EQ(read.colour, named::Colour::Red);
}

TEST(MemberKinds, SensitiveValuesAreWrittenInTheFormTheLoggerMasks) {
    std::string json;
    // Here the sensitive value is the root, and it has the same one-key object form as when it is
    // a member.
    ASSERT_TRUE(persistence::json_serialize(persistence::Sensitive<std::string>("p4ss"), json));
    EXPECT_EQ(json, R"({"sensitive":"p4ss"})");
}

// The self-written type goes through three positions: as list elements inside Holder, and as the
// root in both directions. As a root it has no key around it, so its own object is the whole text.
TEST(MemberKinds, ATypeWithItsOwnFormIsUsedAsMemberElementAndRoot) {
    std::string json;
    ASSERT_TRUE(persistence::json_serialize(Holder{{SelfWritten{1}, SelfWritten{2}}}, json));
    EXPECT_EQ(json, R"({"list":[{"own":"1"},{"own":"2"}]})");
    Holder read;
    ASSERT_TRUE(persistence::json_deserialize(json, read));
    // A fatal check, because the next line indexes the second element.
    ASSERT_EQ(read.list.size(), 2u);
    EXPECT_EQ(read.list[1].number, 2);

    SelfWritten root;
    ASSERT_TRUE(persistence::json_deserialize(R"({"own":"77"})", root));
    EXPECT_EQ(root.number, 77);
    ASSERT_TRUE(persistence::json_serialize(root, json));
    EXPECT_EQ(json, R"({"own":"77"})");
}

}  // namespace

namespace {

// The two optional members surround a plain one, so leaving them out also shows that no stray
// comma remains at either end.
struct MaybeParts {
    std::optional<Nested> first;
    int middle = 1;
    std::optional<std::vector<int>> last;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & persistence::optional_member("first", &first) & member_variable("middle", &middle)
            & persistence::optional_member("last", &last);
    }
};

TEST(MemberKinds, AnOptionalMemberIsLeftOutWhileEmptyAndWrittenWholeWhenPresent) {
    std::string json;
    ASSERT_TRUE(persistence::json_serialize(MaybeParts(), json));
    EXPECT_EQ(json, R"({"middle":1})") << "neither a key nor null for an empty member";

    MaybeParts present;
    present.first = Nested{2, "two"};
    // The optional holds a list that happens to be empty. Presence is decided by the optional and
    // not by its content, so the key is written with [].
    present.last = std::vector<int>{};
    ASSERT_TRUE(persistence::json_serialize(present, json));
    EXPECT_EQ(json, R"({"first":{"n":2,"s":"two"},"middle":1,"last":[]})") << "an empty list is still present";

    MaybeParts read;
    ASSERT_TRUE(persistence::json_deserialize(json, read));
    // Fatal, because the next line dereferences the optional.
    ASSERT_TRUE(read.first && read.last);
    EXPECT_EQ(read.first->s, "two");

    MaybeParts absent;
    ASSERT_TRUE(persistence::json_deserialize(R"({"first":null,"middle":3})", absent));
    EXPECT_FALSE(absent.first || absent.last) << "null and a missing key leave it empty";
    // The same object is read a second time. Its last is still empty from the read before, and an
    // object where a list is expected must fail without leaving an empty list behind.
    EXPECT_FALSE(persistence::json_deserialize(R"({"last":{}})", absent));
    EXPECT_FALSE(absent.last) << "a value of the wrong form is not taken";
}

}  // namespace
