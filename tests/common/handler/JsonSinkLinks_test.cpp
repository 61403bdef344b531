// The agent's and the daemon's ends of the JSON sink over real message
// queues: what the agent logs arrives on the installation's "jsonsink" link
// as its records' JSON, its application name with it.
#include "common/handler/JsonSinkDataLink.h"
#include "common/logging/ILogger.h"
#include "common/logging/Logger.h"
#include "common/logging/LoggerBuilder.h"
#include "common/params/JsonFileParams.h"
#include "common/params/Params.h"
#include "common/util/Identifiers.h"
#include "interprocess/datalink/InstallationQueues.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(JsonSinkLinks, TheAgentsRecordsReachTheDaemonsLinkOfTheSameInstallation) {
    // Message queues outlive a process and are shared across the machine, so a random id keeps
    // this run away from the queues of another.
    const std::string installation = "jsl" + common::util::generateNanoId(10, common::util::nanoIdAlphabet);
    testsupport::TempDir dir;
    common::Params params;
    params.addLayer(std::make_unique<common::JsonFileParams>(dir.file("params.json"), false), 2);
    // The client's end is given no id directly below; the parameters are where the installation is
    // named.
    params.setValue("InstallationId", installation);
    std::vector<std::string> payloads;
    {
        // The daemon's end is opened first, so that the queue is there when the client connects.
        // The block closes it again before the queues are removed by name.
        auto daemonEnd = common::handler::createJsonSinkLink(installation, "jsonsink");
        ASSERT_TRUE(daemonEnd->init(100, 16384));
        common::LoggerBuilder builder("UnattendedUI", params);
        // No client exists yet, so this record has to be kept by the logging side and passed on
        // once the link is added.
        common::ILogger::create("Agent")->info("logged before the link");
        builder.addJsonSinkClient("UnattendedUI", common::handler::createJsonSinkClient);
        common::ILogger::create("Agent")->warning("logged after the link");
        // Stopping the logger before reading lets what is still waiting go out first; the loop
        // below ends at the first empty read.
        common::Logger::stop();

        std::string payload;
        while (daemonEnd->receive(payload)) {
            payloads.push_back(payload);
        }
    }
    interprocess::removeInstallationQueues(installation);

    // Searches for the message as a complete JSON string, quotes included, and returns the whole
    // payload, or an empty string if none carries it.
    auto carrying = [&](const std::string& message) {
        for (const std::string& payload : payloads) {
            if (payload.find("\"" + message + "\"") != std::string::npos) {
                return payload;
            }
        }
        return std::string();
    };
    for (const char* message : {"logged before the link", "logged after the link"}) {
        const std::string payload = carrying(message);
        ASSERT_FALSE(payload.empty()) << message;
        EXPECT_NE(payload.find("\"UnattendedUI\""), std::string::npos) << payload;
        EXPECT_NE(payload.find("\"Agent\""), std::string::npos) << payload;
    }
}

}  // namespace
