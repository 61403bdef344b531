// The logger process gets the last records of a role: the role sends it away
// as soon as the logger has stopped.
#include "common/logging/LocalSocketLogSink.h"
#include "common/logging/Logger.h"
#include "qtplatform/LocalSocketMessageEngine.h"
#include "qtplatform/PlatformFixture.h"

#include <rapidjson/document.h>

namespace {

using namespace qtplatformtest;
using common::LocalSocketMessageEngine;

std::vector<std::string> messagesOf(const std::vector<std::string>& events, const std::string& facility) {
    std::vector<std::string> messages;
    for (const std::string& text : events) {
        rapidjson::Document event;
        event.Parse(text.c_str());
        if (event.IsObject() && event.HasMember("facility") && event["facility"].GetString() == facility) {
            messages.push_back(event["message"].GetString());
        }
    }
    return messages;
}

class LoggerStopTest : public PlatformTest {};

// The records reach the sink while the Qt thread is busy elsewhere; when stop
// returns they are on the socket all the same, ready for the logger process
// to read.
TEST_F(LoggerStopTest, RecordsLoggedBeforeTheLoggerStopsAreOnTheSocketWhenStopReturns) {
    SocketPeer server({"listen", socketPath()});
    ASSERT_TRUE(server.next("listening"));
    auto engine = LocalSocketMessageEngine::create(*platform, socketPath());
    common::Logger::addSink(std::make_shared<common::LocalSocketLogSink>(engine, "S1"), true, false);
    const auto logger = common::ILogger::create("LastWords");
    logger->info("connected");
    // Connected once that record is through; the adapter's own records may
    // come before it.
    std::optional<std::string> line;
    do {
        line = server.next("frame");
        ASSERT_TRUE(line);
    } while (messagesOf({testsupport::frameText(*line)}, "LastWords").empty());

    auto busy = platform->createLocalSocket();
    holdQtThread(*busy, 1000ms);
    std::vector<std::string> expected;
    for (int i = 0; i < 50; ++i) {
        expected.push_back("last " + std::to_string(i));
        logger->warning("%s", expected.back().c_str());
    }
    capture.stop();
    EXPECT_EQ(messagesOf(server.drain(), "LastWords"), expected);
    busy.reset();
    engine.reset();
}

}  // namespace
