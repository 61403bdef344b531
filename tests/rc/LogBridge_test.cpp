// The bridge of the in-house log into the program's logging: the in-house
// logger made at the process's level, each line under "ScreenServer" at its
// mapped level without CR LF, and no entry kept.
#include "rc/log/LineBreaks.h"
#include "rc/log/LogLevels.h"
#include "rc/log/LogWrapper.h"

#include "inputlib/ManualUptimeClock.h"
#include "inputlib/ZQXLogger.h"
#include "support/RecordingSink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Level = common::ILogger::Level;

// The two maps are not inverses. Error becomes ZQXLOG_ERROR and comes back as Error, but None also
// becomes ZQXLOG_ERROR, and ZQXLOG_NOTICE comes back as Error although it ranks below a warning.
TEST(InHouseLogLevels, BothMaps) {
    const struct {
        Level program;
        ZQXLOG_LEVEL inHouse;
    } made[] = {{Level::Trace, ZQXLOG_TRACE},   {Level::Debug, ZQXLOG_DEBUG}, {Level::Info, ZQXLOG_INFO},
                {Level::Warning, ZQXLOG_WARNING}, {Level::Error, ZQXLOG_ERROR}, {Level::Fatal, ZQXLOG_CRITICAL},
                {Level::None, ZQXLOG_ERROR},     {static_cast<Level>(17), ZQXLOG_ERROR}};
    // The last row casts 17, a value outside the named levels, to check the fallback to
    // ZQXLOG_ERROR. The number is printed on failure because the table rows look alike.
    for (const auto& row : made) {
        EXPECT_EQ(rc::inHouseLevelOf(row.program), row.inHouse) << static_cast<int>(row.program);
    }
    const struct {
        ZQXLOG_LEVEL inHouse;
        Level program;
    } forwarded[] = {{ZQXLOG_EMERGENCY, Level::Error}, {ZQXLOG_ALERT, Level::Error}, {ZQXLOG_CRITICAL, Level::Fatal},
                     {ZQXLOG_ERROR, Level::Error},     {ZQXLOG_WARNING, Level::Warning}, {ZQXLOG_NOTICE, Level::Error},
                     {ZQXLOG_INFO, Level::Info},       {ZQXLOG_DEBUG, Level::Debug}, {ZQXLOG_TRACE, Level::Trace},
                     {static_cast<ZQXLOG_LEVEL>(40), Level::Error}};
    for (const auto& row : forwarded) {
        EXPECT_EQ(rc::programLevelOf(row.inHouse), row.program) << row.inHouse;
    }
}

// The capture takes everything from Trace up, so a line missing from a result was held back by the
// bridge and not by the sink.
class InHouseLogBridge : public testing::Test {
protected:
    // The message of each record under "ScreenServer", after the in-house
    // line's own time stamp.
    std::vector<std::pair<Level, std::string>> forwarded() {
        // Stopping first completes the capture, so a test calls this once, after its last log
        // call.
        capture.stop();
        std::vector<std::pair<Level, std::string>> result;
        for (const auto& record : capture.sink().records()) {
            if (record._facility == "ScreenServer") {
                // substr throws if a message is shorter than 23 characters, so a line without its
                // time stamp fails the test instead of passing unnoticed.
                result.emplace_back(record._level, record._message.substr(23));
            }
        }
        return result;
    }

    testsupport::ScopedRuntime runtime;
    testsupport::LogCapture capture{Level::Trace};
};

TEST_F(InHouseLogBridge, ProcessLevelInfo) {
    rc::LogWrapper wrapper;
    ASSERT_TRUE(wrapper.init(Level::Info));
    ASSERT_NE(g_pZQXLogger, nullptr);
    // Below the level given to init, so it must leave no line at all: four calls, three lines.
    ZQXLog(ZQXLOG_DEBUG, "TISrv", "CZQXTerminalInputServer", "not delivered");
    ZQXLog(ZQXLOG_INFO, "TISrv", "CZQXTerminalInputServer", "info %d", 1);
    ZQXLog(ZQXLOG_NOTICE, "ScrSrv", "Tap", "notice");
    // The wide overload goes through the same bridge; %hs puts a narrow argument into the wide
    // format.
    ZQXLog(ZQXLOG_CRITICAL, L"ZQXKeyboard", L"Layout", L"critical %hs", "wide call");
    const std::vector<std::pair<Level, std::string>> expected = {
        {Level::Info, " - Info      -  - TISrv - CZQXTerminalInputServer - info 1"},
        {Level::Error, " - Notice    -  - ScrSrv - Tap - notice"},
        {Level::Fatal, " - Critical  -  - ZQXKeyboard - Layout - critical wide call"},
    };
    EXPECT_EQ(forwarded(), expected);
}

TEST_F(InHouseLogBridge, ProcessLevelNoneForwardsErrorsAndWorse) {
    rc::LogWrapper wrapper;
    ASSERT_TRUE(wrapper.init(Level::None));
    // None does not silence the in-house logger: it is made at the error level. Of the seven
    // calls, the warning, the notice and the trace are held back.
    for (ZQXLOG_LEVEL level : {ZQXLOG_EMERGENCY, ZQXLOG_ALERT, ZQXLOG_CRITICAL, ZQXLOG_ERROR, ZQXLOG_WARNING,
                               ZQXLOG_NOTICE, ZQXLOG_TRACE}) {
        ZQXLog(level, "f", "c", "level %u", static_cast<unsigned>(level));
    }
    std::vector<Level> levels;
    for (const auto& line : forwarded()) {
        levels.push_back(line.first);
    }
    // In call order: emergency and alert both arrive as Error, critical as Fatal and error as
    // Error.
    EXPECT_EQ(levels, (std::vector<Level>{Level::Error, Level::Error, Level::Fatal, Level::Error}));
}

TEST_F(InHouseLogBridge, LineBreaksAsCrLfAreRemoved) {
    rc::LogWrapper wrapper;
    ASSERT_TRUE(wrapper.init(Level::Trace));
    // The text ends in LF CR and the logger then adds CR LF, giving LF CR CR LF. Taking out the
    // one CR LF pair leaves LF CR, which is why the expected line still ends that way.
    ZQXLog(ZQXLOG_INFO, "f", "c", "first\r\nsecond\rthird\nfourth\n\r");
    const auto lines = forwarded();
    ASSERT_EQ(lines.size(), 1u);
    // The CR LF that ends the line and the one inside go; a lone CR or LF
    // stays.
    EXPECT_EQ(lines[0].second, " - Info      -  - f - c - firstsecond\rthird\nfourth\n\r");
}

TEST(InHouseLineBreaks, NestedPairsGoUntilNoneIsLeft) {
    struct Case {
        std::string text;
        std::string kept;
    };
    // Removing a pair can bring a new one together: CR CR LF LF loses its middle and becomes CR
    // LF, which goes too. In the fourth case the x keeps the outer CR and LF apart, so both stay.
    // The second case also checks that bytes above 0x7F pass unchanged.
    const Case cases[] = {
        {"\r\r\n\n", ""},
        {"\xb0\xb0\r\r\n\n\rc", "\xb0\xb0\rc"},
        {"a\r\r\r\n\n\nb", "ab"},
        {"\r\r\nx\n", "\rx\n"},
        {"\n\r", "\n\r"},
        {"\r\n\r\n", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rc::withoutCrLf(c.text.data(), c.text.size()), c.kept);
    }
}

TEST_F(InHouseLogBridge, AfterTheWrapperGoesInHouseCallsDoNothing) {
    {
        rc::LogWrapper wrapper;
        ASSERT_TRUE(wrapper.init(Level::Info));
        ZQXLog(ZQXLOG_INFO, "f", "c", "while bridged");
    }
    // The wrapper's end clears the global pointer, so later calls in either character width must
    // cope with a null logger and forward nothing.
    EXPECT_EQ(g_pZQXLogger, nullptr);
    ZQXLog(ZQXLOG_ERROR, "f", "c", "after");
    ZQXLog(ZQXLOG_ERROR, L"f", L"c", L"after");
    const auto lines = forwarded();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].second, " - Info      -  - f - c - while bridged");
}

TEST_F(InHouseLogBridge, EachInitAddsAWriterUpToTen) {
    rc::LogWrapper wrapper;
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(wrapper.init(Level::Info)) << i;
    }
    // The eleventh init fails but leaves the ten writers in place, as the ten copies of the next
    // line show.
    EXPECT_FALSE(wrapper.init(Level::Info));
    ZQXLog(ZQXLOG_INFO, "f", "c", "once per writer");
    EXPECT_EQ(forwarded().size(), 10u);
}

TEST(InHouseLogBridgeVolume, AMillionLinesLeaveNoEntryKept) {
    testsupport::ScopedRuntime runtime;
    // The program logger runs; its one sink keeps nothing below Fatal, so
    // the lines pass through and are let go.
    const auto quiet = std::make_shared<testsupport::RecordingSink>("Quiet", Level::Fatal);
    common::Logger::init("Test", Level::Trace);
    common::Logger::addSink(quiet, true, false);
    {
        rc::LogWrapper wrapper;
        ASSERT_TRUE(wrapper.init(Level::Info));
        for (int i = 0; i < 1000000; ++i) {
            // Each line carries its own CR LF, so the removal of line breaks runs a million times
            // as well.
            ZQXLog(ZQXLOG_INFO, "TISrv", "CZQXTerminalInputServer", "line %d\r\n", i);
        }
        // Checked while the wrapper lives, because the global pointer is null once it is gone. The
        // free entries are bounded too: they are reused and do not grow with the number of lines.
        EXPECT_EQ(g_pZQXLogger->KeptEntryCount(), 0u);
        EXPECT_LE(g_pZQXLogger->FreeEntryCount(), 100u);
    }
    // Comes after the wrapper's scope, so the bridge never outlives the logger it forwards to.
    common::Logger::stop();
}

}  // namespace
