// How a text received from the backend is recognised: which record it
// becomes, which texts are dropped silently and which give the error line,
// and that the trace lines never show a token.
#include "unattended/protocol/MessageRecognition.h"

#include "common/logging/ILogger.h"
#include "support/LogCount.h"
#include "support/RecordingSink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quillon::unattended {
namespace {

using common::ILogger;

// Copies the characters one for one, so UTF-8 and malformed texts reach the recogniser unchanged
// and the empty text becomes an empty vector.
std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Counts lines, not occurrences: a line that holds the text twice adds one.
std::size_t countContaining(const testsupport::RecordingSink& sink, const std::string& text) {
    const auto lines = sink.lines();
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
}

// Lies outside the indices 0 to 7 expected of the records, so one int column can say both which
// record came and that none did.
constexpr int kDropped = -1;

// The table separates three outcomes. {"Type":"Unknown"} is an object with a string type and is
// dropped without an error, {"Type":5} has a type of the wrong kind and is dropped with one, and
// {"Type":"SetDeviceName"} becomes a record although its name is missing.
TEST(BackendMessageRecognition, EachTextGivesItsRecordOrIsDropped) {
    const struct {
        const char* text;
        // The numbers follow the order of the variant's alternatives, so inserting or moving one
        // there changes this column.
        int alternative;  // index in BackendMessage, or kDropped
        bool errorLine;
    } cases[] = {
        {R"({"Type":"Heartbeat"})", 0, false},
        {R"({"Type":"DownloadApplet","DownloadUrl":"https://d/a.zip"})", 1, false},
        {R"({"Type":"CompanyTokenAccepted","DeviceToken":"d"})", 2, false},
        {R"({"Type":"DeviceTokenAccepted"})", 3, false},
        {R"({"Type":"UpdateYourself","DownloadUrl":"https://d/u.zip","NewVersion":"2.0"})", 4, false},
        {R"({"Type":"UninstallYourself"})", 5, false},
        {R"({"Type":"SetDeviceName","DeviceName":"Front desk"})", 6, false},
        {R"({"Type":"UpdateDeviceToken","Token":"t"})", 7, false},
        {R"({"Type":"heartbeat"})", kDropped, false},
        {R"({"Type":"UNINSTALLYOURSELF"})", kDropped, false},
        {R"({"Type":"Heartbeat","Extra":[1,{"a":null}],"Other":5})", 0, false},
        {R"({"Type":"Unknown"})", kDropped, false},
        {R"({})", kDropped, false},
        {R"({"Type":""})", kDropped, false},
        {R"({"Other":"Heartbeat"})", kDropped, false},
        {R"(not JSON)", kDropped, true},
        {R"({"Type":"Heartbeat")", kDropped, true},
        {"", kDropped, true},
        {R"({"Type":5})", kDropped, true},
        {R"({"Type":null})", kDropped, true},
        {R"([{"Type":"Heartbeat"}])", kDropped, true},
        {R"("Heartbeat")", kDropped, true},
        {R"(42)", kDropped, true},
        // A known type with a member of the wrong JSON type.
        {R"({"Type":"SetDeviceName","DeviceName":12})", kDropped, false},
        {R"({"Type":"DownloadApplet","Forced":true})", kDropped, false},
        {R"({"Type":"UpdateYourself","NewVersion":["2"]})", kDropped, false},
        {R"({"Type":"SetDeviceName"})", 6, false},
    };
    for (const auto& c : cases) {
        // A capture per case starts the counts at zero, and Trace level is needed because the raw
        // and typed lines are counted too.
        testsupport::LogCapture capture(ILogger::Level::Trace);
        const auto logger = ILogger::create("SessionController");
        const auto message = recognizeBackendMessage(bytes(c.text), *logger);
        capture.stop();
        EXPECT_EQ(message ? static_cast<int>(message->index()) : kDropped, c.alternative) << c.text;
        // The text is expected back between quotes, so the empty case looks for "unable to parse
        // message: ''".
        EXPECT_EQ(testsupport::countLogged(capture.sink(), ILogger::Level::Error,
                                           std::string("unable to parse message: '") + c.text + "'"),
                  c.errorLine ? 1u : 0u)
            << c.text;
        EXPECT_EQ(countContaining(capture.sink(), "raw message received: '"), 1u) << c.text;
        // The typed line depends on reading the type, not on getting a record:
        // {"Type":"SetDeviceName","DeviceName":12} is dropped, yet leaves one typed line.
        EXPECT_EQ(countContaining(capture.sink(), "typed message received: '"), c.errorLine ? 0u : 1u) << c.text;
    }
}

TEST(BackendMessageRecognition, RecordsHoldTheBackendsValues) {
    const auto logger = ILogger::create("SessionController");
    // A dropped text makes value() throw, and std::get throws on a different record, so a wrong
    // outcome ends the test instead of giving a default value to compare.
    const auto read = [&](const std::string& text) { return recognizeBackendMessage(bytes(text), *logger).value(); };

    const auto applet = std::get<DownloadApplet>(read(
        R"({"Type":"DownloadApplet","DownloadUrl":"https://d/a.zip","GetParamsUrl":"https://d/p","Version":"3.1","GetBinariesUrl":null})"));
    EXPECT_EQ(applet.DownloadUrl, "https://d/a.zip");
    EXPECT_EQ(applet.GetParamsUrl, std::optional<std::string>("https://d/p"));
    EXPECT_EQ(applet.Version, std::optional<std::string>("3.1"));
    // A null member and an absent one, as Forced is here, both leave the optional empty.
    EXPECT_FALSE(applet.GetBinariesUrl);
    EXPECT_FALSE(applet.Forced);

    EXPECT_EQ(std::get<SetDeviceName>(read(R"({"Type":"SetDeviceName"})")).DeviceName, "");
    // The type comes last here, so recognition can't depend on the order of the members, and the
    // umlaut must come through as the same UTF-8 bytes.
    EXPECT_EQ(std::get<SetDeviceName>(read(R"({"DeviceName":"Büro 2","Type":"SetDeviceName"})")).DeviceName,
              "Büro 2");
    EXPECT_EQ(std::get<CompanyTokenAccepted>(read(R"({"Type":"CompanyTokenAccepted","DeviceToken":"dt"})")).DeviceToken,
              "dt");
    EXPECT_EQ(std::get<UpdateDeviceToken>(read(R"({"Type":"UpdateDeviceToken","Token":"nt"})")).Token, "nt");
    const auto update = std::get<UpdateYourself>(read(R"({"Type":"UpdateYourself","NewVersion":"2.0"})"));
    EXPECT_EQ(update.NewVersion, "2.0");
    // A missing plain string becomes empty and doesn't drop the message, so the receiver can meet
    // an update without an address.
    EXPECT_EQ(update.DownloadUrl, "");
}

// Leading blanks and a sign are accepted and trailing text is ignored: " +7" gives 7 and "12abc"
// gives 12, both a takeover. "-0" gives zero and "a1" has no leading integer, so neither is one. A
// number too long for an integer type still counts as not zero.
TEST(BackendMessageRecognition, ForcedAsksForATakeoverWhenItsLeadingIntegerIsNotZero) {
    const struct {
        const char* forced;  // the JSON value of "Forced"
        bool present;
        bool takeover;
    } cases[] = {
        {"null", false, false}, {R"("1")", true, true},     {R"("12abc")", true, true}, {R"("-3")", true, true},
        {R"(" +7")", true, true}, {R"("99999999999999999999999")", true, true},
        {R"("0")", true, false}, {R"("true")", true, false}, {R"("abc")", true, false}, {R"("")", true, false},
        {R"("-0")", true, false}, {R"("a1")", true, false},
    };
    const auto logger = ILogger::create("SessionController");
    for (const auto& c : cases) {
        // The value is pasted in without added quotes, so null stays a JSON null while "1" brings
        // its own quotes and is a string.
        const std::string text = std::string(R"({"Type":"DownloadApplet","DownloadUrl":"u","Forced":)") + c.forced + "}";
        const auto message = recognizeBackendMessage(bytes(text), *logger);
        // Must stop the test here, because the next statement dereferences the optional.
        ASSERT_TRUE(message) << text;
        const auto& applet = std::get<DownloadApplet>(*message);
        EXPECT_EQ(applet.Forced.has_value(), c.present) << text;
        EXPECT_EQ(applet.isForced(), c.takeover) << text;
    }
    DownloadApplet absent;
    EXPECT_FALSE(absent.isForced());
}

TEST(BackendMessageRecognition, ClearKeepsOnlyTheType) {
    DownloadApplet applet;
    applet.DownloadUrl = "u";
    applet.GetBinariesUrl = "b";
    applet.GetParamsUrl = "p";
    applet.Version = "v";
    applet.Forced = "1";
    applet.clear();
    // The test assigns no Type, so the name comes from the record itself and has to survive
    // clear().
    EXPECT_EQ(applet.Type, "DownloadApplet");
    EXPECT_EQ(applet.DownloadUrl, "");
    EXPECT_FALSE(applet.GetBinariesUrl || applet.GetParamsUrl || applet.Version || applet.Forced);
}

// Masking can't rely on parsed JSON: the last three texts don't parse, and their tokens are cut
// off, hold escaped quotes or have no quotes at all. The second has blanks around the colon.
TEST(BackendMessageRecognition, TraceAndErrorLinesNeverShowAToken) {
    const std::vector<std::string> texts = {
        R"({"Type":"CompanyTokenAccepted","DeviceToken":"s3cr3t-device"})",
        R"({"Token" : "s3cr3t-new","Type":"UpdateDeviceToken"})",
        // Cut short, and otherwise broken: the error line shows the text.
        R"({"Type":"CompanyTokenAccepted","DeviceToken":"s3cr3t-device)",
        R"({"Type":"UpdateDeviceToken","Token": "s3cr3t-\"quoted\"-new",})",
        R"({"Type":5,"Token":s3cr3t-bare})",
    };
    for (const auto& text : texts) {
        testsupport::LogCapture capture(ILogger::Level::Trace);
        const auto logger = ILogger::create("SessionController");
        recognizeBackendMessage(bytes(text), *logger);
        capture.stop();
        EXPECT_EQ(countContaining(capture.sink(), "s3cr3t"), 0u) << text;
        EXPECT_EQ(countContaining(capture.sink(), "raw message received: '"), 1u) << text;
        // The mask must be present, which shows that the token was replaced and not that the line
        // was lost; more than one line may carry it.
        EXPECT_GE(countContaining(capture.sink(), "***"), 1u) << text;
    }
}

TEST(BackendMessageRecognition, ControlCharactersOfTheBackendCannotForgeLogLines) {
    testsupport::LogCapture capture(ILogger::Level::Trace);
    const auto logger = ILogger::create("SessionController");
    recognizeBackendMessage(bytes("{\"Type\":\"Heart\\nbeat\"}\n[ forged ]"), *logger);
    recognizeBackendMessage(bytes("{\"Type\":\"Heart\\u000abeat\"}"), *logger);
    capture.stop();
    for (const auto& record : capture.sink().records()) {
        EXPECT_EQ(record._message.find('\n'), std::string::npos) << record._message;
    }
    // A line feed is 0x0A and is shown as a caret and the character 0x40 higher, 0x4A or J. The
    // count is one because the text after the first object keeps that message from reaching the
    // typed line.
    EXPECT_EQ(countContaining(capture.sink(), "typed message received: 'Heart^Jbeat'"), 1u);
}

}  // namespace
}  // namespace quillon::unattended
