/*
 * Checks how a LoggerBuilder turns a role's parameters into a log level, a socket to the logger
 * process and the JSON sinks at both ends of a link. The platform parts come in as factories, so
 * the tests pass recording sockets and links and look at what was made and sent. The builder works
 * on the process-wide Logger: sinks outlive the builder that added them, and Logger::stop() is
 * what delivers the queued records and lets the sinks go.
 */
#include "common/application/ILocalSocketMessageHandler.h"
#include "common/localsocket/LoggerSocketPlace.h"
#include "common/logging/Logger.h"
#include "common/logging/LoggerBuilder.h"
#include "common/metrics/IMetricsCollector.h"
#include "common/params/JsonFileParams.h"
#include "common/params/Params.h"
#include "qtplatform/LocalSocketMessageEngine.h"

#include "support/LogCount.h"
#include "support/OtherUser.h"
#include "support/RecordingLocalSocket.h"
#include "support/RecordingSink.h"
#include "support/TempDir.h"
#include "support/VirtualTimeScheduler.h"
#include "support/macos/ScopedSettings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <unistd.h>

namespace {

// The level a role runs at, what it leaves in its parameter file, and what
// it says about a value that is no level.
TEST(LoggerBuilder, UsesTheGivenLevelOrTheDefaultForAnythingElse) {
    // The levels run from 0 to 6. 7 and 99 lie above them, and "abc", "-1" and "2.5" are not whole
    // numbers from 0 up, so these five fall back to Info.
    const struct {
        const char* given;  // nullptr: none
        common::ILogger::Level level;
        bool error;
    } cases[] = {
        {nullptr, common::ILogger::Level::Info, false},  {"0", common::ILogger::Level::Trace, false},
        {"3", common::ILogger::Level::Warning, false},   {"6", common::ILogger::Level::None, false},
        {"99", common::ILogger::Level::Info, true},      {"7", common::ILogger::Level::Info, true},
        {"abc", common::ILogger::Level::Info, true},     {"-1", common::ILogger::Level::Info, true},
        {"2.5", common::ILogger::Level::Info, true},
    };
    for (const auto& c : cases) {
        const std::string name = c.given != nullptr ? c.given : "none";
        testsupport::TempDir dir;
        common::Params params;
        params.addLayer(std::make_unique<common::JsonFileParams>(dir.file("params.json"), false), 2);
        if (c.given != nullptr) {
            params.setValue("LogLevel", c.given);
        }
        auto sink = std::make_shared<testsupport::RecordingSink>();
        // Added before the builder exists, because the complaint about a bad level is logged by
        // the builder's constructor.
        common::Logger::addSink(sink, true, false);
        common::LoggerBuilder builder("Service", params);
        common::Logger::stop();

        EXPECT_EQ(builder.level(), c.level) << name;
        // The level in use is written back, also when none was given, so the parameter then reads
        // 2. The fallback 99 is no level and makes a value that was never stored fail here.
        EXPECT_EQ(params.getValueAs<unsigned>("LogLevel", 99), static_cast<unsigned>(c.level)) << name;
        const auto messages = sink->messages();
        // Searched for among all messages, since the sink may hold other records too. With no
        // value given the text would name "none", and none is expected.
        const bool error = std::any_of(messages.begin(), messages.end(), [&](const std::string& message) {
            return message == "LogLevel " + name + " is not a level from 0 to 6; the default 2 is used";
        });
        EXPECT_EQ(error, c.error) << name;
    }
}

// Parameters with one writable layer, a file in the folder.
std::unique_ptr<common::Params> writableParams(const testsupport::TempDir& dir) {
    auto params = std::make_unique<common::Params>();
    params->addLayer(std::make_unique<common::JsonFileParams>(dir.file("params.json"), false), 2);
    return params;
}

// The logger process's socket follows the installation's folder, not the
// folder the role works in; a place that someone else holds sends nothing
// and says why.
TEST(LoggerBuilder, SocketIsTheInstallationsPlaceOrNoneWithTheReason) {
    testsupport::TempDir dir;
    testsupport::ScopedSystemFolders folders(dir.file("system"));
    common::Params params;
    common::LoggerBuilder builder("Service", params);
    {
        // The builder was made before this executable path was set, so the socket name has to be
        // worked out when it is asked for, not in the constructor.
        testsupport::ScopedMainExecutable main(dir.file("Kelvoro Support/Service"));
        const auto place = common::LoggerSocketPlace::of(dir.file("Kelvoro Support"));
        ASSERT_TRUE(place);
        EXPECT_EQ(builder.getLocalSocketName(), place->socket);
    }
    // Giving a folder to another user takes root, so other users skip this half of the test.
    if (::geteuid() == 0) {
        auto sink = std::make_shared<testsupport::RecordingSink>();
        common::Logger::addSink(sink, true, false);
        const std::string folder = macos::runtimeFilesPrefix() + "quillon-0";
        // chown() fails on a missing path, so the folder has to exist by this point.
        ASSERT_EQ(::chown(folder.c_str(), testsupport::kOtherUserId, testsupport::kOtherUserId), 0);
        testsupport::RecordingSocketPlugin plugin;
        common::LoggerBuilder taken("Service", params);
        // Both calls need the same socket. The refused place must leave the plugin without any,
        // and the reason must be logged once, not once for each call.
        taken.addLoggerProcessSink(common::LocalSocketMessageEngine::factoryOver(&plugin));
        taken.createLocalSocketMetricsCollector(common::LocalSocketMessageEngine::factoryOver(&plugin));
        EXPECT_TRUE(plugin.sockets().empty());
        common::Logger::stop();
        EXPECT_EQ(testsupport::countLogged(*sink, common::ILogger::Level::Error,
                                           "No record goes to the logger process: its socket has no place (" + folder +
                                               " is not a folder of this user)"),
                  1u);
    }
    common::Logger::stop();
}

class Handler final : public common::ILocalSocketMessageHandler {
public:
    void onLocalSocketMessage(const std::string& message) override { received.push_back(message); }
    std::vector<std::string> received;
};

// The sink to the logger process and the metrics collector share one socket;
// what comes back reaches the role's application once it is installed, and
// an installation made before the socket existed counts for nothing.
TEST(LoggerBuilder, OneSocketToTheLoggerProcessServesTheSinkTheCollectorAndTheApplication) {
    testsupport::TempDir dir;
    testsupport::ScopedSystemFolders folders(dir.file("system"));
    testsupport::ScopedMainExecutable main(dir.file("Kelvoro/Service"));
    // No LogLevel is set here, so the role runs at the default Info; the Debug record further down
    // depends on that.
    const auto stack = writableParams(dir);
    common::Params& params = *stack;
    params.setValue("SessionId", "S7");
    testsupport::RecordingSocketPlugin plugin;
    Handler early;
    Handler application;
    std::shared_ptr<common::metrics::IMetricsCollector> collector;
    {
        common::LoggerBuilder builder("Service", params);
        // At this moment no socket exists for the handler to attach to, and the builder does not
        // keep it for later.
        builder.setErrorHandlerForLocalSocketEngine(&early);
        builder.addLoggerProcessSink(common::LocalSocketMessageEngine::factoryOver(&plugin));
        // Finds the socket that the sink opened and shares it, which the count of one socket below
        // confirms.
        collector = builder.createLocalSocketMetricsCollector(common::LocalSocketMessageEngine::factoryOver(&plugin));
        ASSERT_EQ(plugin.sockets().size(), 1u);
        const auto socket = plugin.sockets().front();
        EXPECT_EQ(socket->connectedTo, common::LoggerSocketPlace::of(dir.file("Kelvoro"))->socket);
        // Only the early handler was ever installed, and it does not count, so this message
        // reaches nobody.
        socket->deliver("dropped");

        builder.setErrorHandlerForLocalSocketEngine(&application);
        socket->deliver("upload failed");
        // Null takes the application's handler off again, and the next message is lost like the
        // first.
        builder.setErrorHandlerForLocalSocketEngine(nullptr);
        socket->deliver("dropped again");

        // Debug is below the role's level but still goes to the logger process, whose sink takes
        // records from Debug up.
        common::ILogger::create("Component")->debug("below the role's level");
        collector->addRecord(common::metrics::Record("health-ui-connected"));
    }
    // Delivers what is queued and releases the sink. With the builder gone as well, the collector
    // is the last holder of the socket.
    common::Logger::stop();
    EXPECT_TRUE(early.received.empty());
    EXPECT_THAT(application.received, ::testing::ElementsAre("upload failed"));

    // The plugin keeps its recording of the socket, so it can be read even after the socket itself
    // is deleted.
    const auto socket = plugin.sockets().front();
    std::vector<std::string> messages;
    for (const auto& text : socket->written) {
        if (text.find("\"sessionId\":\"S7\"") != std::string::npos) {
            // Cut at the message member, because the time, process and thread before it differ on
            // each run; what follows it is why only the start is compared.
            messages.push_back(text.substr(text.find("\"message\":")));
        }
    }
    EXPECT_THAT(messages, ::testing::Contains(::testing::StartsWith(R"("message":"below the role's level")")));
    EXPECT_THAT(messages, ::testing::Contains(::testing::StartsWith(R"("message":"tag=health-ui-connected")")));
    // The socket goes with the last of its holders.
    EXPECT_FALSE(socket->deleted);
    // Nothing else holds the socket now, so this has to disconnect it, once, and delete it.
    collector.reset();
    EXPECT_TRUE(socket->deleted);
    EXPECT_EQ(socket->disconnects, 1);
}

// A null factory is accepted by both calls. The caller still gets a collector that is not null, so
// it can record without checking.
TEST(LoggerBuilder, NoSocketWithoutThePlatform) {
    common::Params params;
    common::LoggerBuilder builder("UI", params);
    builder.addLoggerProcessSink(nullptr);
    EXPECT_NE(builder.createLocalSocketMetricsCollector(nullptr), nullptr);
    common::Logger::stop();
}

TEST(LoggerBuilder, JsonSinkPollsTheInstallationsJsonSinkLink) {
    testsupport::TempDir dir;
    const auto stack = writableParams(dir);
    common::Params& params = *stack;
    params.setValue("InstallationId", "inst424242");
    params.setValue("SessionId", "S9");
    auto scheduler = testsupport::VirtualTimeScheduler::create();
    std::vector<std::string> made;
    int polls = 0;
    class CountingLink final : public common::IJsonSinkLink {
    public:
        // Keeps a reference to the test's counter, so the sink that owns the link must be gone
        // before the counter is; Logger::stop() sees to that.
        explicit CountingLink(int& polls) : _polls(polls) {}
        bool init(std::uint64_t, std::uint64_t) override { return true; }
        bool receive(std::string&) override {
            ++_polls;
            return false;
        }

    private:
        int& _polls;
    };
    {
        common::LoggerBuilder builder("Unattended", params);
        builder.addJsonSink(scheduler, [&](const std::string& id, const std::string& name) {
            made.push_back(id + "_" + name);
            return std::make_unique<CountingLink>(polls);
        });
    }
    // Polls fall due at 100 and 200 ms. Each finds the link empty and ends after one receive,
    // which makes 2.
    scheduler->advance(std::chrono::milliseconds(210));
    EXPECT_THAT(made, ::testing::ElementsAre("inst424242_jsonsink"));
    EXPECT_EQ(polls, 2);
    common::Logger::stop();
    // Releasing the sink also cancels its pending poll; a task left over here would run against a
    // link that no longer exists.
    EXPECT_EQ(scheduler->getTasksSize(), 0u);
}

// The agent's end: its own link of the installation, and the records since
// start replayed into it.
TEST(LoggerBuilder, JsonSinkClientSendsFromTheAgentsLinkOfTheInstallation) {
    testsupport::TempDir dir;
    const auto stack = writableParams(dir);
    common::Params& params = *stack;
    params.setValue("InstallationId", "inst77");
    std::vector<std::string> made;
    auto sink = std::make_shared<testsupport::RecordingSink>("JsonSinkClient");
    {
        common::LoggerBuilder builder("UnattendedUI", params);
        // Logged before the client sink exists, so it can reach that sink only through the replay.
        common::ILogger::create("Agent")->info("before the client");
        builder.addJsonSinkClient("UnattendedUI", [&](const std::string& id, const std::string& name) {
            made.push_back(id + "_" + name);
            return sink;
        });
        // A factory without a link adds nothing, and leaves the sink there.
        builder.addJsonSinkClient("UnattendedUI", [](const std::string&, const std::string&) { return nullptr; });
    }
    common::ILogger::create("Agent")->info("after the client");
    common::Logger::stop();
    // The link's name is the given role followed by "JsonSink", unlike the "jsonsink" that the
    // receiving end polls.
    EXPECT_THAT(made, ::testing::ElementsAre("inst77_UnattendedUIJsonSink"));
    // Other records of this process may be replayed as well, so only these two are required, in
    // any order.
    EXPECT_THAT(sink->messages(), ::testing::IsSupersetOf({"before the client", "after the client"}));
}

}  // namespace
