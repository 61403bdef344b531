#include "persistence/JsonParse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

rapidjson::ParseResult parse(rapidjson::Document& document, const std::string& text) {
    return persistence::parseJson(document, text.data(), text.size());
}

// Integers come in the same kinds as from RapidJSON's own reader, so every
// IsInt/IsUint/... test answers alike.
TEST(JsonParse, IntegersHaveTheKindsOfRapidJsonsReader) {
    for (const char* text : {"0", "-0", "7", "2147483647", "2147483648", "4294967295", "4294967296", "-2147483648",
                             "-2147483649", "9223372036854775807", "9223372036854775808", "18446744073709551615",
                             "-9223372036854775808", "18446744073709551616", "-9223372036854775809"}) {
        rapidjson::Document ours;
        ASSERT_FALSE(parse(ours, text).IsError()) << text;
        rapidjson::Document theirs;
        theirs.Parse(text);
        EXPECT_EQ(ours.IsInt(), theirs.IsInt()) << text;
        EXPECT_EQ(ours.IsUint(), theirs.IsUint()) << text;
        EXPECT_EQ(ours.IsInt64(), theirs.IsInt64()) << text;
        EXPECT_EQ(ours.IsUint64(), theirs.IsUint64()) << text;
        EXPECT_EQ(ours.IsDouble(), theirs.IsDouble()) << text;
        EXPECT_TRUE(ours == theirs) << text;
    }
}

// Doubles are the nearest to their text, zero significands and numbers too
// close to zero included; only a number beyond the largest double fails.
TEST(JsonParse, DoublesAreReadCorrectlyRounded) {
    for (const char* text : {"3.000735e30", "0.1", "5e-324", "2.2250738585072014e-308", "1.7976931348623157e308",
                             "0e50", "-0e99", "0.000e300", "-0.0", "123456789.12345678e-5", "1e-400", "-1e-400",
                             "1e-99999999999999999999", "0.0000000001e-320"}) {
        rapidjson::Document document;
        ASSERT_FALSE(parse(document, text).IsError()) << text;
        ASSERT_TRUE(document.IsDouble()) << text;
        const double expected = std::strtod(text, nullptr);
        EXPECT_EQ(document.GetDouble(), expected) << text;
        EXPECT_EQ(std::signbit(document.GetDouble()), std::signbit(expected)) << text;
    }
    for (const char* text : {"1e400", "-1e400", "1e99999999999999999999", "[1, 1.8e308]"}) {
        rapidjson::Document document;
        const auto result = parse(document, text);
        EXPECT_EQ(result.Code(), rapidjson::kParseErrorNumberTooBig) << text;
        EXPECT_STREQ(persistence::parseErrorText(result.Code()), "Number too big to be stored in double.");
        EXPECT_TRUE(document.IsNull()) << text;
    }
}

// Whichever way a text is read (most on a faster path, the rest again the
// careful way), the outcome is that of RapidJSON's iterative reader on the
// same bytes: the same values, or the same error at the same offset.
TEST(JsonParse, EveryTextReadsAsTheIterativeReaderReadsIt) {
    const std::string deep = std::string(100, '[') + "1" + std::string(100, ']');
    const std::string texts[] = {
        R"({"a":1,"b":[true,false,null],"c":{"d":"\u00e9\n"},"e":-9223372036854775808})",
        "  [ 1 , -2 , 4294967296 ]  ",
        deep,
        std::string(100, '[') + std::string(99, ']'),
        "\xEF\xBB\xBF{\"bom\":1}",
        "\xEF{}",
        R"({"a":1.5,"b":2})",
        "",
        "   ",
        "[1,]",
        R"({"a":1} x)",
        R"({"a":01})",
        R"({"a":"\x01"})",
        R"(["unterminated)",
        std::string("{\"a\":1}\0{", 9),
        std::string("[\"a\0b\"]", 7),
    };
    for (const std::string& text : texts) {
        rapidjson::Document reference;
        rapidjson::MemoryStream memory(text.data(), text.size());
        rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> stream(memory);
        reference.ParseStream<rapidjson::kParseIterativeFlag>(stream);

        rapidjson::Document sized;
        const rapidjson::ParseResult sizedResult = parse(sized, text);
        rapidjson::Document terminated;
        const rapidjson::ParseResult terminatedResult =
            persistence::parseTerminatedJson(terminated, text.c_str(), text.size());
        for (const auto& [document, result] : {std::pair{&sized, sizedResult}, {&terminated, terminatedResult}}) {
            EXPECT_EQ(result.Code(), reference.GetParseError()) << text;
            if (result.IsError()) {
                EXPECT_EQ(result.Offset(), reference.GetErrorOffset()) << text;
                EXPECT_TRUE(document->IsNull()) << text;
            } else {
                EXPECT_TRUE(*document == reference) << text;
            }
        }
    }
}

}  // namespace
