// The logs of an attended session reach the log-collection service: the
// attended service in its installation, the logger process it starts and the
// user interface it starts, run by the README's run command, send their
// records to the log-collection stand-in that the backend stand-in names
// when it grants the logger process its monitoring token.
#include "support/LogCollectionBackend.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <sys/wait.h>

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using testsupport::LogCollectionBackend;

struct Batch {
    std::string token;
    std::string component;
    std::string sessionId;
    std::string companyId;
    // The records' application names and messages.
    std::vector<std::pair<std::string, std::string>> events;
};

std::string member(const rapidjson::Value& object, const char* name) {
    return object.IsObject() && object.HasMember(name) && object[name].IsString() ? object[name].GetString() : "";
}

std::vector<Batch> batchesOf(const std::vector<LogCollectionBackend::Request>& uploads) {
    std::vector<Batch> batches;
    for (const auto& upload : uploads) {
        rapidjson::Document body;
        body.Parse(upload.body.c_str());
        if (!body.IsObject() || !body.HasMember("Records") || !body["Records"].IsObject()) {
            continue;
        }
        const auto& records = body["Records"];
        Batch batch{member(body, "MonitoringToken"), member(records, "component"), member(records, "sessionId"), member(records, "companyId"), {}};
        if (records.HasMember("events") && records["events"].IsArray()) {
            for (const auto& event : records["events"].GetArray()) {
                batch.events.emplace_back(member(event, "app"), member(event, "message"));
            }
        }
        batches.push_back(std::move(batch));
    }
    return batches;
}

std::string describe(const std::vector<Batch>& batches) {
    std::string text;
    for (const Batch& batch : batches) {
        std::map<std::string, int> apps;
        for (const auto& event : batch.events) {
            ++apps[event.first];
        }
        text += batch.component + " session '" + batch.sessionId + "' company '" + batch.companyId + "':";
        for (const auto& app : apps) {
            text += " " + app.first + " " + std::to_string(app.second);
        }
        text += "\n";
    }
    return text;
}

TEST(SessionLogs, TheServicesAndTheUserInterfacesRecordsArriveWithTheSessionAndCompany) {
    LogCollectionBackend collector({LogCollectionBackend::Listener::Plain});
    testsupport::TempDir folder;
    testsupport::Subprocess run({std::string(QUILLON_SOURCE_DIR) + "/scripts/run", "--programs", QUILLON_BIN_DIR,
                                 "--machine", folder.file("machine"), "-MonitoringUrl", collector.url(0)},
                                {}, true);
    run.writeInput("hello from the technician\nuser: hello from the user\nend\n");
    run.closeInput();
    // The stand-in answers only as fast as its reports are read.
    std::string output;
    std::optional<int> status;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (!(status = run.wait(std::chrono::milliseconds(0))) && std::chrono::steady_clock::now() < deadline) {
        if (const auto line = run.readLine(std::chrono::milliseconds(100))) {
            output += *line + "\n";
        }
        collector.poll();
    }
    ASSERT_TRUE(status) << output;
    ASSERT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << output;
    collector.poll();
    const std::vector<Batch> batches = batchesOf(collector.requests(LogCollectionBackend::kUploadPath));
    ASSERT_FALSE(batches.empty()) << output;

    // The service made its company id as it started and stored the session
    // id the backend named once the logger was running: the batches made
    // after that carry both, the last one (the service's last records) among
    // them.
    std::set<std::string> companies;
    std::set<std::string> appsOfTheSession;
    for (const Batch& batch : batches) {
        // The token the backend granted the logger process for this
        // log-collection service.
        EXPECT_GE(batch.token.size(), 16u);
        EXPECT_EQ(batch.component, "Attended");
        if (!batch.companyId.empty()) {
            companies.insert(batch.companyId);
        }
        if (batch.sessionId == "demo-session") {
            EXPECT_FALSE(batch.companyId.empty()) << describe(batches);
            for (const auto& event : batch.events) {
                appsOfTheSession.insert(event.first);
            }
        }
    }
    EXPECT_EQ(companies.size(), 1u) << describe(batches);
    EXPECT_EQ(batches.back().sessionId, "demo-session") << describe(batches);
    bool lastRecordOfTheService = false;
    for (const auto& event : batches.back().events) {
        lastRecordOfTheService = lastRecordOfTheService || event.second == "Stop Logger";
    }
    EXPECT_TRUE(lastRecordOfTheService) << describe(batches);
    EXPECT_TRUE(appsOfTheSession.count("Service")) << describe(batches);
    EXPECT_TRUE(appsOfTheSession.count("UI")) << describe(batches);
}

}  // namespace
