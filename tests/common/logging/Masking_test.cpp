/*
 * Checks the exact text that Record::asteriskSensitiveMessage returns for messages holding
 * {"sensitive":...} objects, which it replaces by three asterisks. One table of cases drives two
 * parameterized tests: the first calls the masking directly, the second logs the same text and
 * searches both the captured line and its JSON form for leaked pieces. A last test builds its
 * input with markSensitive instead, so that marking and masking are proved to fit together, also
 * after one more level of JSON quoting.
 */
#include "common/logging/ILoggerSink.h"
#include "common/logging/Sensitive.h"
#include "support/JsonText.h"
#include "support/RecordingSink.h"

#include <gtest/gtest.h>

namespace {

using Record = common::ILoggerSink::Record;

struct MaskCase {
    const char* name;
    std::string text;
    std::string masked;
    // Pieces of the secret that must not survive. A secret with a brace is split there: masking
    // "gh}ij}kl" only up to the first brace would leave "ij" and "kl", which a search for the
    // whole secret would miss. An empty list makes the leak test check just the record count.
    std::vector<std::string> secrets;
};

std::vector<MaskCase> maskCases() {
    // Each JSON quoting adds a level of escapes, so an inner quote carries one backslash after one
    // quoting and three after two. In QuotedOnce the quotes around the body value belong to the
    // outer JSON and stay, which gives "body":"***". Broken objects are masked too: without a
    // closing quote up to the end of the text, without a closing brace up to the end of the value.
    return {
        {"Plain", R"(pin {"sensitive":"pqrstu"} sent)", "pin *** sent", {"pqrstu"}},
        {"InsideJson", R"({"Type":"Login","password":{"sensitive":"hunter2"},"user":"bob"})",
         R"({"Type":"Login","password":***,"user":"bob"})", {"hunter2"}},
        {"BraceInsideSecret", R"(token {"sensitive":"gh}ij}kl"} end)", "token *** end", {"gh", "ij", "kl"}},
        {"EscapedQuoteInSecret", R"(x {"sensitive":"qq\"}zz\\"} y)", "x *** y", {"qq", "}zz"}},
        {"QuotedOnce", R"({"body":"{\"sensitive\":\"s3cr}zzt\"}","n":1})", R"({"body":"***","n":1})", {"s3cr", "zzt"}},
        {"QuotedOnceWithEscapedQuote", R"(m {\"sensitive\":\"qq\\\"}zz\"} n)", "m *** n", {"qq", "}zz"}},
        {"QuotedTwice", R"(m {\\\"sensitive\\\":\\\"deepz}zzer\\\"} n)", "m *** n", {"deepz", "zzer"}},
        {"Several", R"({"sensitive":"one"} and {"sensitive":"two"} and {"sensitive":"three"})", "*** and *** and ***",
         {"one", "two", "three"}},
        {"NoClosingQuote", R"(start {"sensitive":"never ends)", "start ***", {"never", "ends"}},
        {"NoClosingBrace", R"(start {"sensitive":"xyzzy" rest)", "start *** rest", {"xyzzy"}},
        {"BlanksAroundValue", R"(a {"sensitive": "xyz" } b)", "a *** b", {"xyz"}},
        {"NotAString", R"(a {"sensitive":[7,"wxyz"]} b)", "a *** b", {"wxyz"}},
        {"ShortText", R"(a\b{"x":1})", R"(ab{"x":1})", {}},
        {"KeyWithoutBrace", R"("sensitive":"visible")", R"("sensitive":"visible")", {}},
        {"EmptySecret", R"(e {"sensitive":""} f)", "e *** f", {}},
    };
}

// Found by GoogleTest through argument-dependent lookup, so a failing case shows its input text
// rather than the bytes of the struct.
void PrintTo(const MaskCase& c, std::ostream* out) { *out << c.text; }

class Masking : public ::testing::TestWithParam<MaskCase> {};

TEST_P(Masking, ReplacesTheSensitiveObjectAndNothingElse) {
    const MaskCase& c = GetParam();
    EXPECT_EQ(Record::asteriskSensitiveMessage(c.text), c.masked);
}

TEST_P(Masking, NoSecretReachesTheLineOrTheJsonForm) {
    const MaskCase& c = GetParam();
    testsupport::LogCapture capture(common::ILogger::Level::Info);
    // The text goes in as an argument of "%s", so a percent sign in a case could not be taken for
    // a conversion.
    common::ILogger::create("Masking")->info("%s", c.text.c_str());
    capture.stop();
    ASSERT_EQ(capture.sink().records().size(), 1u);
    const std::string line = capture.sink().lines()[0];
    const std::string json = testsupport::jsonText(capture.sink().records()[0]);
    for (const auto& secret : c.secrets) {
        EXPECT_EQ(line.find(secret), std::string::npos) << line;
        EXPECT_EQ(json.find(secret), std::string::npos) << json;
    }
}

// GoogleTest needs unique test names made of letters, digits or underscores, so a new case needs
// such a name.
INSTANTIATE_TEST_SUITE_P(Cases, Masking, ::testing::ValuesIn(maskCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MarkSensitive, AnyValueLogsAsThePlaceholder) {
    const std::vector<std::string> values = {"plain", "with \"quotes\"", "back\\slash\\", "}{\"sensitive\":\"x\"}",
                                             "line\nbreak", "", "\xC3\xA4\xE2\x82\xAC"};
    for (const auto& value : values) {
        const std::string message = "key: " + common::markSensitive(value) + " end";
        EXPECT_EQ(Record::asteriskSensitiveMessage(message), "key: *** end") << message;
        // Quoted once more, as when the message is itself a JSON string.
        const std::string quoted = testsupport::jsonText(common::metrics::Record("t", {{"m", message}}));
        // The quotes of the marked object are now escaped once more, yet the outer JSON must come
        // out whole.
        EXPECT_EQ(Record::asteriskSensitiveMessage(quoted), R"({"tag":"t","m":"key: *** end"})") << quoted;
    }
}

}  // namespace
