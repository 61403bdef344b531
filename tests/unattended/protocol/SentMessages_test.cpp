// What the daemon sends the backend: byte-exact compact JSON in declaration
// order, handed to the connection as one message without a callback, and
// the device report read from a fixture machine.
#include "unattended/protocol/DeviceReport.h"
#include "unattended/protocol/MessageSending.h"

#include "common/platform/AddressInfo.h"
#include "common/platform/SystemInformation.h"
#include "qtplatform/QtUtils.h"
#include "support/MemoryParams.h"
#include "support/RecordingConnectionController.h"
#include "support/ScopedSystemRoot.h"
#include "support/SystemFixture.h"
#include "support/macos/FakeSystemFacts.h"

#include <rapidjson/document.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace quillon::unattended {
namespace {

// Uses EXPECT because ASSERT needs a function returning void; after a failed serialisation the
// caller's comparison still shows what text there was.
template <typename Record>
std::string textOf(const Record& record) {
    std::string text;
    EXPECT_TRUE(persistence::json_serialize(record, text));
    return text;
}

// Default records already carry their Type, and unset strings are written as empty values, so the
// backend finds the same keys in each message of a kind.
TEST(SentMessages, AreCompactJsonWithEveryKeyInOrder) {
    UnattendedError error;
    // The quotes inside the message must arrive escaped, or they would end the JSON string early.
    error.Message = "Session is already running: \"x\"";
    EXPECT_EQ(textOf(HeartBeatMsg{}), R"({"Type":"Heartbeat"})");
    EXPECT_EQ(textOf(UninstallRequested{}), R"({"Type":"UninstallRequested"})");
    EXPECT_EQ(textOf(UnattendedError{}), R"({"Type":"UnattendedError","Message":""})");
    EXPECT_EQ(textOf(error), R"({"Type":"UnattendedError","Message":"Session is already running: \"x\""})");
    // The adjacent literals join into one text without blanks, so the comma between two keys
    // stands at the end of a piece. A new field has to be added here at its place in the
    // declaration.
    EXPECT_EQ(textOf(DeviceUpdateMsg{}),
              R"({"Type":"DeviceUpdate","Platform":"","OSName":"","OSVersion":"","HostName":"","Version":"",)"
              R"("DeviceName":"","IPAddress":"","MacAddress":"","TlsInfo":"","SystemModel":"",)"
              R"("SystemManufacturer":"","UserName":"","Processor":"","BiosVersion":"","WindowsFolder":"",)"
              R"("SystemFolder":"","UserLocale":"","TimeZone":"","TotalPhysicalMemory":"",)"
              R"("AvailablePhysicalMemory":"","BiosSerialNumber":""})");
}

TEST(SentMessages, GoToTheConnectionAsOneMessageWithoutCallback) {
    testsupport::RecordingConnectionController connection;
    UnattendedError error;
    error.Message = "Ünïcode";
    EXPECT_TRUE(sendToBackend(connection, HeartBeatMsg{}));
    EXPECT_TRUE(sendToBackend(connection, error));
    // Stops the test if a message is missing, since the lines below index both entries.
    ASSERT_EQ(connection.sent().size(), 2u);
    EXPECT_EQ(std::string(connection.sent()[0].begin(), connection.sent()[0].end()), R"({"Type":"Heartbeat"})");
    EXPECT_EQ(std::string(connection.sent()[1].begin(), connection.sent()[1].end()),
              R"({"Type":"UnattendedError","Message":"Ünïcode"})");
    // Zero pending sends is how the test sees that no callback was handed over with either
    // message.
    EXPECT_EQ(connection.pendingSends(), 0u);
}

TEST(DeviceReport, HoldsTheTwentyTwoFactsOfTheMachine) {
    // Declared before the objects that read the machine, so it is in place when they are built and
    // is destroyed after them.
    testsupport::ScopedSystemRoot root(testsupport::systemFixtureRoot());
    using Address = macos::ISystemFacts::InterfaceAddress;
    auto network = std::make_shared<testsupport::FakeSystemFacts>();
    network->hostName = "Anna's MacBook";
    network->addresses = std::vector<Address>{
        {"lo0", true, Address::Family::IPv4, {127, 0, 0, 1}},
        {"en0", false, Address::Family::Link, {0x00, 0x1c, 0x42, 0xaa, 0xbb, 0xcc}},
        {"en0", false, Address::Family::IPv4, {192, 168, 1, 20}},
        {"en1", false, Address::Family::IPv4, {10, 0, 0, 7}},
    };
    const platform::SystemInformation system;
    const common::AddressInfo addresses(network);
    testsupport::MemoryParams params(std::map<std::string, std::string>{{"DeviceName", "Front desk"}});

    const std::string text = textOf(makeDeviceReport(system, addresses, params));
    rapidjson::Document document;
    document.Parse(text.c_str(), text.size());
    // Iterating the members needs an object, so anything else has to end the test here with the
    // text shown.
    ASSERT_TRUE(document.IsObject()) << text;
    // The map sorts its keys and would hide their order, so the order is kept in a separate list;
    // a key written twice would also show up there.
    std::vector<std::string> keys;
    std::map<std::string, std::string> values;
    for (const auto& member : document.GetObject()) {
        keys.emplace_back(member.name.GetString());
        // Each fact is text, the memory sizes included, and GetString below may only be called on
        // a string.
        ASSERT_TRUE(member.value.IsString()) << keys.back();
        values[keys.back()] = member.value.GetString();
    }
    EXPECT_THAT(keys, ::testing::ElementsAre("Type", "Platform", "OSName", "OSVersion", "HostName", "Version",
                                             "DeviceName", "IPAddress", "MacAddress", "TlsInfo", "SystemModel",
                                             "SystemManufacturer", "UserName", "Processor", "BiosVersion",
                                             "WindowsFolder", "SystemFolder", "UserLocale", "TimeZone",
                                             "TotalPhysicalMemory", "AvailablePhysicalMemory", "BiosSerialNumber"));
    // The report names the effective user of the test process, so the expected name is looked up
    // instead of fixed. The lookup gives null for a user without an entry.
    const passwd* user = ::getpwuid(::geteuid());
    ASSERT_NE(user, nullptr);
    // User name and time zone depend on the machine running the test and are computed; the other
    // values are fixed by the fixtures. Facts without a value here, such as TlsInfo, are still
    // expected as empty strings.
    const std::map<std::string, std::string> expected = {
        {"Type", "DeviceUpdate"},
        {"Platform", "Mac"},
        {"OSName", "Debian GNU/Linux 12 (bookworm)"},
        {"OSVersion", "Version 12 (Build 6.1.0-18-amd64)"},
        {"HostName", "Anna's MacBook"},
        {"Version", "1.0.0.1"},
        {"DeviceName", "Front desk"},
        {"IPAddress", "192.168.1.20,10.0.0.7"},
        {"MacAddress", "001c42aabbcc0000"},
        {"TlsInfo", ""},
        {"SystemModel", "MacBookPro15,1"},
        {"SystemManufacturer", "Apple"},
        {"UserName", user->pw_name},
        {"Processor", "Intel(R) Core(TM) i7-8750H CPU @ 2.20GHz"},
        {"BiosVersion", "220.0.0.0.0"},
        {"WindowsFolder", ""},
        {"SystemFolder", ""},
        {"UserLocale", "de_CH"},
        {"TimeZone", QtUtils::getTimeZone()},
        {"TotalPhysicalMemory", "16 GB"},
        {"AvailablePhysicalMemory", "8 GB"},
        {"BiosSerialNumber", "0123456789AB"},  // from the machine id
    };
    EXPECT_EQ(values, expected);

    // Gathered afresh: a new device name shows in the next report.
    params.values["DeviceName"] = "Back office";
    // The same system and address objects are used again, so the changed name shows that the
    // parameters are read at each call.
    EXPECT_EQ(makeDeviceReport(system, addresses, params).DeviceName, "Back office");
    params.values.clear();
    // A missing parameter gives an empty name, not a failure.
    EXPECT_EQ(makeDeviceReport(system, addresses, params).DeviceName, "");
}

}  // namespace
}  // namespace quillon::unattended
