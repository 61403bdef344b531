// The local user's priority: local mouse movement, held keys and the 2000 ms
// after them hold remote input back; the system's own moves never count.
#include "InputTestFixture.h"

#include "inputlib/ZQXLogger.h"
#include "inputlib/RecordingLogWriter.h"

#include <algorithm>
#include <string>

namespace {

using testsupport::InputServerTest;

// Plays both users against one started server: local movement arrives through the recording
// devices, remote input through the Generate calls. Time moves only when a test advances the
// manual clock, so limits can be checked to the millisecond.
class LocalPriority : public InputServerTest {
protected:
    // Local moves every `stepMs` (the watch evaluates at most every 100 ms).
    void moveLocallyFor(std::uint64_t durationMs, std::uint64_t stepMs = 110) {
        for (std::uint64_t t = 0; t <= durationMs; t += stepMs) {
            devices->moveLocally(400.0 + static_cast<double>(t), 300);
            // The last move advances the clock by 0, so it stands at that move on return and a
            // wait that follows is measured from it. For 660 ms that makes seven moves and six
            // steps of 110.
            clock.advanceMilliseconds(t + stepMs <= durationMs ? stepMs : 0);
        }
    }
    ZQXRESULT remoteMove() { return mouse(10, 10, CZQXMouseEventArgs::MOVE); }
};

TEST_F(LocalPriority, OnlyLongLocalMovementHoldsRemoteInputBackFor2000Ms) {
    struct Case {
        const char* name;
        std::uint64_t firstMs;
        std::uint64_t pauseMs;
        std::uint64_t secondMs;
        bool refused;
    };
    // Movement must go on without a break: 660 ms is enough and 440 is not, and two bursts of 330
    // ms are not added together across the pause.
    const Case cases[] = {
        {"660 ms of movement", 660, 0, 0, true},
        {"440 ms of movement", 440, 0, 0, false},
        {"two bursts of 330 ms apart by 400 ms", 330, 400, 330, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Quiet well beyond every window first.
        clock.advanceMilliseconds(5000);
        moveLocallyFor(c.firstMs);
        if (c.pauseMs != 0) {
            clock.advanceMilliseconds(c.pauseMs);
            moveLocallyFor(c.secondMs);
        }
        const auto expected = c.refused ? ZQX_E_LOCALLY_OVERRIDDEN : ZQX_S_OK;
        EXPECT_EQ(remoteMove(), expected);
        // Local mouse movement holds back remote keys as well as remote moves.
        EXPECT_EQ(key(), expected);
        if (c.refused) {
            // The limit is inclusive: refused at exactly 2000 ms, accepted at 2001. The refused
            // attempts in between do not prolong it.
            clock.advanceMilliseconds(2000);
            EXPECT_EQ(remoteMove(), ZQX_E_LOCALLY_OVERRIDDEN);
            clock.advanceMilliseconds(1);
            EXPECT_EQ(remoteMove(), ZQX_S_OK);
        }
    }
}

// Each loop spans 990 ms in steps of 110, longer than the 660 ms that would refuse remote input if
// these moves counted as local.
TEST_F(LocalPriority, TheSystemsOwnMovesNeverCount) {
    // Tagged: the tap passes them by.
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(mouse(20 * i, 50, CZQXMouseEventArgs::MOVE), ZQX_S_OK);
        clock.advanceMilliseconds(110);
    }
    // Untagged but where an injected move went (the tag got lost on the way).
    for (int i = 0; i < 10; ++i) {
        // The injected move has to come first, so that its position is already expected when the
        // untagged one arrives there.
        ASSERT_EQ(mouse(20 * i, 70, CZQXMouseEventArgs::MOVE), ZQX_S_OK);
        devices->moveLocally(20 * i, 70);
        clock.advanceMilliseconds(110);
    }
    // The clock started at 60000, so 0 can only mean that no local input was noted at all.
    EXPECT_EQ(server->Platform().GetLastLocalInputTime(), 0u);
    EXPECT_EQ(remoteMove(), ZQX_S_OK);
}

TEST_F(LocalPriority, ExpectedPositionsStayBoundedWithoutLocalMovement) {
    const std::size_t bound = CZQXLocalMovement::kMaxExpectedPositions;
    for (std::size_t i = 0; i < bound + 20; ++i) {
        // Every 64th move waits for the input thread; without that, the queued moves could be
        // thinned to very few and hardly any positions would be noted.
        server->GenerateMouseEvent(CZQXMouseEventArgs(static_cast<int>(i % 1000), 5, CZQXMouseEventArgs::MOVE,
                                                      CZQXMouseEventArgs::NONE, i % 64 == 0));
    }
    ASSERT_EQ(mouse(7, 7, CZQXMouseEventArgs::MOVE), ZQX_S_OK);
    EXPECT_GT(server->Platform().ExpectedPositionCount(), 0u);
    EXPECT_LE(server->Platform().ExpectedPositionCount(), bound);
}

TEST_F(LocalPriority, HeldLocalKeyRefusesUntil2000MsAfterItsRelease) {
    devices->localKey(true);
    EXPECT_EQ(key(), ZQX_E_LOCALLY_OVERRIDDEN);
    EXPECT_EQ(remoteMove(), ZQX_E_LOCALLY_OVERRIDDEN);
    // Five times the 2000 ms pass with the key down: the hold itself refuses, and the time only
    // starts to run at the release.
    clock.advanceMilliseconds(10000);
    EXPECT_EQ(key(), ZQX_E_LOCALLY_OVERRIDDEN);
    devices->localKey(false);
    clock.advanceMilliseconds(2000);
    EXPECT_EQ(key(), ZQX_E_LOCALLY_OVERRIDDEN);
    clock.advanceMilliseconds(1);
    EXPECT_EQ(key(), ZQX_S_OK);

    // With the override function off the local user has no priority.
    devices->localKey(true);
    // The key is still down and the clock has not moved, so the switch alone makes the difference.
    server->EnableOverrideFunction(false);
    EXPECT_EQ(key(), ZQX_S_OK);
    EXPECT_EQ(remoteMove(), ZQX_S_OK);
}

TEST_F(LocalPriority, MouseOverrideIsLoggedOnceAtItsStartAndOnceAtItsEnd) {
    testsupport::RecordingLogWriter::Shared record;
    CZQXLogger logger(ZQXLOG_DEBUG, L"", false, 50);
    ASSERT_TRUE(logger.RegisterWriter(new testsupport::RecordingLogWriter(record, ZQXLOG_FORMAT_UTF8)));
    // A move waited for: the input thread has logged its start, so the
    // process's logger is not swapped under that line.
    ASSERT_EQ(mouse(1, 1, CZQXMouseEventArgs::MOVE), ZQX_S_OK);
    g_pZQXLogger = &logger;
    devices->localKey(true);
    // Two attempts in each state: the second must not log the change again.
    remoteMove();
    remoteMove();
    devices->localKey(false);
    clock.advanceMilliseconds(2001);
    remoteMove();
    remoteMove();
    // The logger is a local, so the global pointer must be cleared before it goes. An ASSERT
    // between setting and clearing it would return early and leave it dangling.
    g_pZQXLogger = nullptr;
    const auto count = [&](const std::string& text) {
        return std::count_if(record.lines.begin(), record.lines.end(),
                             [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    EXPECT_EQ(count(" - TISrv - CZQXTerminalInputServer - Terminal mouse input is overridden by local input!"), 1);
    EXPECT_EQ(count("Terminal mouse input override by local input is finished!"), 1);
}

TEST_F(LocalPriority, ResultCodesFollowTheServersState) {
    EXPECT_EQ(server->GenerateSpecialEvent(CZQXSpecialEventArgs(CZQXSpecialEventArgs::CTRL_ALT_DEL)), ZQX_S_OK);
    EXPECT_EQ(server->GenerateSpecialEvent(CZQXSpecialEventArgs(2)), ZQX_E_WRONGSTATE);
    EXPECT_TRUE(server->Stop());
    // Stop can return while the input thread is still working; Wait sees it finished.
    server->Wait();
    EXPECT_EQ(key(), ZQX_E_WRONGSTATE);
    EXPECT_EQ(remoteMove(), ZQX_E_WRONGSTATE);
    EXPECT_TRUE(server->Start());
    EXPECT_EQ(key(), ZQX_S_OK);
    // Started twice, it still injects.
    EXPECT_TRUE(server->Start());
    EXPECT_EQ(mouse(3, 4, CZQXMouseEventArgs::MOVE), ZQX_S_OK);
    EXPECT_EQ(devices->cursor(), (macos::CGPoint{3, 4}));

    CZQXTerminalInputServer hostless(nullptr, devices);
    EXPECT_EQ(hostless.GenerateKeyboardEvent(CZQXKeyboardEventArgs(5, 4, 0, 0)), ZQX_E_WRONGSTATE);
    // The state is checked before the host: the same key gives ZQX_E_WRONGSTATE before the start
    // and ZQX_E_NOTFOUND after it.
    hostless.Start();
    EXPECT_EQ(hostless.GenerateKeyboardEvent(CZQXKeyboardEventArgs(5, 4, 0, 0)), ZQX_E_NOTFOUND);
    // The platform part switched the host's Alt/Cmd swap on.
    std::lock_guard<std::mutex> lock(host.mutex);
    // One entry, although this server was started three times.
    EXPECT_EQ(host.record.swaps, std::vector<bool>{true});
}

TEST_F(LocalPriority, WithoutATapLocalMovementGoesUnnoticed) {
    // The old server goes first, and its tap with it, so that the new one starts without
    // permission for a tap.
    server.reset();
    devices->setTapPermitted(false);
    server.reset(new CZQXTerminalInputServer(nullptr, devices));
    server->Start();
    moveLocallyFor(880);
    EXPECT_EQ(remoteMove(), ZQX_S_OK);
}

}  // namespace
