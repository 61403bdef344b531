#include "common/logging/Logger.h"
#include "common/logging/LoggerBuilder.h"
#include "common/params/JsonFileParams.h"
#include "common/params/Params.h"

#include "support/RecordingSink.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The level a role runs at, what it leaves in its parameter file, and what
// it says about a value that is no level.
TEST(LoggerBuilder, UsesTheGivenLevelOrTheDefaultForAnythingElse) {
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
        common::Logger::addSink(sink, true, false);
        common::LoggerBuilder builder("Service", params);
        common::Logger::stop();

        EXPECT_EQ(builder.level(), c.level) << name;
        EXPECT_EQ(params.getValueAs<unsigned>("LogLevel", 99), static_cast<unsigned>(c.level)) << name;
        const auto messages = sink->messages();
        const bool error = std::any_of(messages.begin(), messages.end(), [&](const std::string& message) {
            return message == "LogLevel " + name + " is not a level from 0 to 6; the default 2 is used";
        });
        EXPECT_EQ(error, c.error) << name;
    }
}

}  // namespace
