/*
 * Checks how session settings are read from and written to a store of text values under fixed
 * keys. SessionParams works on the live store it is given: what its setters write shows up in the
 * map of the store, and values put into the map are seen by the next getter. The tests therefore
 * drive one side and look at the other. Reading is not always free of effects, since asking for
 * the company id can write a new one, even through a const object. The last but one test also uses
 * a store with no place to write, where such an id cannot be kept.
 */
#include "service/SessionParams.h"

#include "common/params/CommandLineParams.h"
#include "common/params/Params.h"

#include "support/MemoryParams.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>

namespace {

using quillon::service::ISessionParams;
using quillon::service::SessionParams;
using Values = std::map<std::string, std::string>;

// Presence asks for a value at all; a typed read parses it as a number, so
// "0" is present and false, and text that is no number reads as 0. The
// words true and false are taken at their meaning, as the parameter files
// hold them.
TEST(SessionParamsTest, PresenceAndTypedReadsOfTheSameKeysDiffer) {
    struct Case {
        const char* value;
        bool present;
        bool flag;
        std::uint64_t number;
    };
    // Number parsing skips leading blanks and stops at the first character that is no digit, so "
    // 42" is 42 and "12ab" is 12. A flag is more than a number other than zero: "true" sets it
    // although it reads as 0, while "yes" does not.
    const Case cases[] = {
        {"", false, false, 0},   {"0", true, false, 0},     {"1", true, true, 1},       {"7", true, true, 7},
        {"true", true, true, 0}, {"false", true, false, 0}, {"yes", true, false, 0},    {"abc", true, false, 0},
        {" 42", true, true, 42}, {"12ab", true, true, 12},
    };
    for (const Case& test : cases) {
        // The same text goes under all five keys, so differences between the results come from the
        // accessors and not from the input.
        testsupport::MemoryParams params({{"Service", test.value},
                                          {"SessionFromUA", test.value},
                                          {"WtsStartingSessionId", test.value},
                                          {"AgentScreenShareStarted", test.value},
                                          {"CustomerPausedScreenSharing", test.value}});
        const SessionParams session(params);
        // Only presence counts here, so "0" and "false" both switch service mode on; just the
        // empty text leaves it off. Writing "0" is no way to turn it off.
        EXPECT_EQ(session.IsServiceMode(), test.present) << '"' << test.value << '"';
        EXPECT_EQ(session.IsSessionFromUA(), test.present) << test.value;
        EXPECT_EQ(session.HasWtsStartingSessionId(), test.present) << test.value;
        EXPECT_EQ(session.GetWtsStartingSessionId(), test.number) << test.value;
        // Unlike the presence checks above, this reads the value, so "0" and "false" give false.
        EXPECT_EQ(session.GetAgentScreenShareStatus(), test.flag) << test.value;
        EXPECT_EQ(session.GetCustomerScreenShareStatus(), test.flag) << test.value;
    }
}

TEST(SessionParamsTest, TextsAndFlagsGoToTheirKeys) {
    testsupport::MemoryParams params;
    SessionParams session(params);
    session.SetPinCode("918273");
    session.SetSessionId("S-1");
    session.SetWebsocketUrl("wss://backend.example/ws");
    session.SetLastEventId("e-4");
    session.SetAgentScreenShareStatus(true);
    session.SetCustomerScreenShareStatus(false);
    session.SetLogonSessionChangeEvent(5);
    // Comparing the whole map also catches a setter that writes a second key. Flags are stored as
    // "1" and "0", and the event number as decimal text.
    EXPECT_EQ(params.values, (Values{{"PinCode", "918273"},
                                     {"SessionId", "S-1"},
                                     {"WebsocketUrl", "wss://backend.example/ws"},
                                     {"LastEventId", "e-4"},
                                     {"AgentScreenShareStarted", "1"},
                                     {"CustomerPausedScreenSharing", "0"},
                                     {"LogonSessionChangeEvent", "5"}}));

    // Replaces everything under the existing session, which must see the new values without being
    // built again.
    params.values = {{"WebsiteUrl", "https://w.example"}, {"ChannelId", "c"},  {"ChannelName", "n"},
                     {"Product", "p"},                   {"FileTransferUrl", "https://f.example"},
                     {"WtsStartingUsername", "anna"}};
    EXPECT_EQ(session.GetSessionRequestUrl(), "https://w.example");
    EXPECT_EQ(session.GetChannelId(), "c");
    EXPECT_EQ(session.GetChannelName(), "n");
    EXPECT_EQ(session.GetProduct(), "p");
    EXPECT_EQ(session.GetFileTransferUrl(), "https://f.example");
    EXPECT_TRUE(session.HasWtsStartingUsername());
    EXPECT_EQ(session.GetWtsStartingUsername(), "anna");
    // The pin set earlier went with the old map, and a missing key reads as empty text.
    EXPECT_EQ(session.GetPinCode(), "");
}

// The first match wins; only a channel name consults the company id, and
// asking for it makes one.
TEST(SessionParamsTest, SessionTypeMakesACompanyIdOnlyWhenItNeedsOne) {
    struct Case {
        Values values;
        int type;
        bool companyIdMade;
    };
    // The order tested is pin code, channel id, channel name: with all three present the type is
    // ByPinCode, and without the pin it is ByChannelId. A company id alone requests no session.
    const Case cases[] = {
        {{}, ISessionParams::NoSessionRequest, false},
        {{{"PinCode", "1"}, {"ChannelId", "c"}, {"ChannelName", "n"}}, ISessionParams::ByPinCode, false},
        {{{"ChannelId", "c"}, {"ChannelName", "n"}}, ISessionParams::ByChannelId, false},
        {{{"ChannelName", "n"}}, ISessionParams::ByChannelName, true},
        {{{"ChannelName", "n"}, {"CompanyId", "C-7"}}, ISessionParams::ByChannelName, false},
        {{{"CompanyId", "C-7"}}, ISessionParams::NoSessionRequest, false},
    };
    for (const Case& test : cases) {
        testsupport::MemoryParams params(test.values);
        const SessionParams session(params);
        EXPECT_EQ(session.GetSessionType(), test.type);
        // Made means that the id is in the store now but was not among the values of the case, so
        // the stored "C-7" does not count.
        const bool made = params.values.count("CompanyId") != 0 && test.values.count("CompanyId") == 0;
        EXPECT_EQ(made, test.companyIdMade) << test.type;
        if (made) {
            EXPECT_TRUE(std::regex_match(params.values["CompanyId"], std::regex("[0-9A-Za-z]{10}")));
        }
    }
}

TEST(SessionParamsTest, CompanyIdIsMadeOnceWhereItCanBeStored) {
    testsupport::MemoryParams params;
    const SessionParams session(params);
    const std::string made = session.GetCompanyId();
    EXPECT_EQ(made.size(), 10u);
    // The second call must find the id the first one stored, not draw another.
    EXPECT_EQ(session.GetCompanyId(), made);
    EXPECT_EQ(params.values["CompanyId"], made);

    // Without a writable layer every call makes another.
    common::Params readOnly;
    readOnly.addLayer(std::make_unique<common::CommandLineParams>(std::vector<std::string>{"program"}), 1);
    const SessionParams unstored(readOnly);
    // Nothing keeps this id, so a caller that needs the same one twice has to hold on to the
    // returned value.
    const std::string first = unstored.GetCompanyId();
    EXPECT_EQ(first.size(), 10u);
    EXPECT_NE(unstored.GetCompanyId(), first);
}

TEST(SessionParamsTest, AttendanceComparesTheWholeTextWithItsCase) {
    // Neither case nor blanks are forgiven: "attended" and "Attended " with its trailing blank are
    // both unknown, as are a digit and the empty text.
    const std::map<std::string, int> cases{{"Unattended", ISessionParams::Unattended},
                                           {"Attended", ISessionParams::Attended},
                                           {"Slack", ISessionParams::Slack},
                                           {"attended", ISessionParams::UnknownAttendance},
                                           {"Attended ", ISessionParams::UnknownAttendance},
                                           {"9", ISessionParams::UnknownAttendance},
                                           {"", ISessionParams::UnknownAttendance}};
    for (const auto& [text, type] : cases) {
        testsupport::MemoryParams params({{"SessionType", text}});
        EXPECT_EQ(SessionParams(params).GetSessionAttendanceType(), type) << '"' << text << '"';
    }
}

}  // namespace
