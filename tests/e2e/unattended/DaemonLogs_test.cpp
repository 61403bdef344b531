// The unattended daemon's records through its logger process to the
// log-collection stand-in: the logger reads the daemon's parameter file as it
// is, so a monitoring token that another process stores there is used
// without a restart once the service refused the old one.
#include "DaemonMachine.h"

#include "common/params/JsonFileParams.h"
#include "support/LogCollectionBackend.h"
#include "support/PlatformNetworkSettings.h"
#include "support/RoleInstall.h"
#include "support/SessionBackend.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::LogCollectionBackend;
using testsupport::RoleInstall;
using testsupport::SessionBackend;
using namespace std::chrono_literals;

// Runs the daemon as a child process beside a web socket backend and an HTTP collector, and
// follows one batch of log records through a refusal. The test points unattended.json at the
// collector with an old token, provokes records by renaming the device, and keeps the first upload
// as the reference. It then stores a new token in the same file and waits until the same messages
// arrive under it. The file is the only channel for that change, so the collector, its answers and
// the file must be ready before the daemon starts.
constexpr const char* kDaemon = "KelvoroRemoteSupportUnattendedDaemon";

// The parts of one upload that the test compares. Fields stay empty where the request lacked them
// or held another type.
struct Upload {
    std::string token;
    std::string component;
    std::vector<std::string> messages;
};

// Each member is checked for presence and type before it is read, because rapidjson asserts on a
// wrong access. A body that fails to parse leaves the document null and gives an empty Upload,
// which still counts as an upload in the caller's list.
Upload uploadOf(const LogCollectionBackend::Request& request) {
    Upload upload;
    rapidjson::Document body;
    body.Parse(request.body.c_str());
    if (!body.IsObject() || !body.HasMember("Records") || !body["Records"].IsObject()) {
        return upload;
    }
    if (body.HasMember("MonitoringToken") && body["MonitoringToken"].IsString()) {
        upload.token = body["MonitoringToken"].GetString();
    }
    const auto& records = body["Records"];
    if (records.HasMember("component") && records["component"].IsString()) {
        upload.component = records["component"].GetString();
    }
    if (records.HasMember("events") && records["events"].IsArray()) {
        for (const auto& event : records["events"].GetArray()) {
            if (event.IsObject() && event.HasMember("message") && event["message"].IsString()) {
                upload.messages.push_back(event["message"].GetString());
            }
        }
    }
    return upload;
}

TEST(DaemonLogs, ATokenAnotherProcessStoresIsUsedByTheRunningLoggerOnceTheOldOneWasRefused) {
    testsupport::TempDir folder;
    testsupport::PlatformNetworkSettings settings{folder};
    SessionBackend backend{"", settings.server, SessionBackend::Options{false, true}};
    LogCollectionBackend collector({LogCollectionBackend::Listener::Plain});
    RoleInstall::Options options = testsupport::daemonMachine(folder);
    options.programs = {"SolvaneRemoteSupportLoggerProcess"};
    RoleInstall role{kDaemon, options};
    ASSERT_TRUE(backend.command(SessionBackend::tokens("company-secret", "device-secret")));
    // The 403 is tied to the old token with its JSON quotes, so an upload carrying "mt-new" does
    // not match it.
    ASSERT_TRUE(collector.answer(LogCollectionBackend::kUploadPath,
                                 LogCollectionBackend::Answer::of(403).onlyFor("\"mt-old\""), 100));
    // What the installation was given for its uploads.
    std::ofstream(role.install() + "/unattended.json")
        << R"({"MonitoringUrl": ")" << collector.url(0) << R"(", "MonitoringToken": "mt-old"})";
    std::ofstream(role.install() + "/KelvoroRemoteSupportUnattended") << "#!/bin/sh\nexit 0\n";
    // A file written through a stream has no execute permission, so the placeholder program needs
    // it set before the daemon can start it.
    fs::permissions(role.install() + "/KelvoroRemoteSupportUnattended", fs::perms::owner_all);
    testsupport::Subprocess daemon({role.program(), "-RegisteredProcess", "-NoDel", "1", "-WebsiteUrl",
                                    "wss://localhost:" + std::to_string(backend.port()) + "/ws", "-CompanyToken",
                                    "company-secret", "-HeartbeatPeriodInMs", "200", "-LogLevel", "0"});

    // The list is rebuilt from all requests so far at each call, so front() remains the first
    // upload however often this is polled.
    const auto uploads = [&] {
        collector.poll();
        std::vector<Upload> found;
        for (const auto& request : collector.requests(LogCollectionBackend::kUploadPath)) {
            found.push_back(uploadOf(request));
        }
        return found;
    };
    // The backend renames the device until a batch of the daemon's records is
    // full (each rename is logged and reported).
    int renames = 0;
    // Each round sends a new name, "Desk 1", "Desk 2" and so on, and stops as soon as one upload
    // has come in.
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            backend.command(SessionBackend::send(R"({"Type":"SetDeviceName","DeviceName":"Desk )" +
                                                 std::to_string(++renames) + R"("})"));
            return !uploads().empty();
        },
        60s))
        << role.log();
    const Upload refused = uploads().front();
    EXPECT_EQ(refused.token, "mt-old");
    EXPECT_EQ(refused.component, "Unattended");
    ASSERT_FALSE(refused.messages.empty());

    {
        // Another process of the installation stores a new token.
        common::JsonFileParams file(role.install() + "/unattended.json", false);
        ASSERT_TRUE(file.setValue("MonitoringToken", "mt-new"));
    }
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            for (const Upload& upload : uploads()) {
                // Comparing the messages as well as the token shows that the refused batch itself
                // was delivered; a later batch under the new token would not do.
                if (upload.token == "mt-new" && upload.messages == refused.messages) {
                    return true;
                }
            }
            return false;
        },
        30s))
        << role.log();
    // Counted after the new token got through: uploads under mt-old, mt-new give 1, while a retry
    // with the old token would give 2.
    std::size_t refusals = 0;
    for (const Upload& upload : uploads()) {
        refusals += upload.token == "mt-old" ? 1 : 0;
    }
    EXPECT_EQ(refusals, 1u) << "the refused token was not tried again";
    // The daemon kept its own values in the file it shares with its logger.
    EXPECT_EQ(RoleInstall::memberOf(role.install() + "/unattended.json", "DeviceToken"), "device-secret");
    // The address written before the start must survive the later writes to the same file, the
    // token's among them.
    EXPECT_EQ(RoleInstall::memberOf(role.install() + "/unattended.json", "MonitoringUrl"), collector.url(0));
    // The uninstall request ends the daemon from within, so its own exit status can be checked.
    ASSERT_TRUE(backend.command(SessionBackend::send(R"({"Type":"UninstallYourself"})")));
    const auto status = daemon.wait(30s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
}

}  // namespace
