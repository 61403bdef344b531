// The server's mouse events as posted CoreGraphics events: click counts,
// drags, scrolling, thinned moves and the release of stuck buttons.
#include "InputTestFixture.h"

#include "inputlib/input/ZQXInjectionTag.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <vector>

namespace {

using namespace std::chrono_literals;
using macos::RecordingInputDevices;
using testsupport::InputServerTest;
using Posted = RecordingInputDevices::Posted;

std::vector<Posted> since(const std::vector<Posted>& all, std::size_t from) {
    return {all.begin() + static_cast<std::ptrdiff_t>(from), all.end()};
}

const Posted* lastOfType(const std::vector<Posted>& posted, std::uint32_t type) {
    for (auto it = posted.rbegin(); it != posted.rend(); ++it) {
        if (it->event.type == type) {
            return &*it;
        }
    }
    return nullptr;
}

class MouseInjection : public InputServerTest {};

TEST_F(MouseInjection, SecondClickCountsDoubleOnlyWithinTheIntervalAndDistance) {
    struct Case {
        const char* name;
        std::uint64_t delayMs;
        int offset;
        std::int64_t clickState;
    };
    const Case cases[] = {
        {"same spot at once", 0, 0, 2},
        {"400 ms later", 400, 0, 2},
        {"4 points away", 100, 4, 2},
        {"600 ms later", 600, 0, 1},
        {"5 points away", 100, 5, 1},
    };
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case on a spot of its own, well apart from the one before.
        const int x = 100 + 200 * row++;
        clock.advanceMilliseconds(1000);
        ASSERT_EQ(click(x, 300), ZQX_S_OK);
        const auto first = devices->posted();
        EXPECT_EQ(lastOfType(first, macos::kCGEventLeftMouseDown)->event.clickState, 1);
        clock.advanceMilliseconds(c.delayMs);
        ASSERT_EQ(click(x + c.offset, 300), ZQX_S_OK);
        const auto posted = devices->posted();
        EXPECT_EQ(lastOfType(posted, macos::kCGEventLeftMouseDown)->event.clickState, c.clickState);
        EXPECT_EQ(lastOfType(posted, macos::kCGEventLeftMouseUp)->event.clickState, c.clickState);
    }
}

TEST_F(MouseInjection, DragPostsTheHeldButtonsDraggedEventAndTheUpCarriesItsNumber) {
    ASSERT_EQ(mouse(200, 200, CZQXMouseEventArgs::MOVE), ZQX_S_OK);
    auto from = devices->posted().size();
    ASSERT_EQ(mouse(200, 200, CZQXMouseEventArgs::BUTTON_DOWN, CZQXMouseEventArgs::LEFT), ZQX_S_OK);
    // The server's move to the same spot first, then the press.
    const auto pressAndMove = since(devices->posted(), from);
    ASSERT_EQ(pressAndMove.size(), 10u);
    const auto press = since(pressAndMove, 5);
    EXPECT_EQ(press[0].event.type, macos::kCGEventLeftMouseDown);
    EXPECT_EQ(press[0].event.button, 0u);
    for (std::uint32_t b = 1; b < 5; ++b) {
        EXPECT_EQ(press[b].event.type, macos::kCGEventMouseMoved);
        EXPECT_EQ(press[b].event.button, b);
    }
    for (const auto& posted : press) {
        EXPECT_EQ(posted.event.sourceUserData, ZQX_INJECTION_TAG);
        EXPECT_EQ(posted.location, macos::EventTapLocation::Hid);
        EXPECT_EQ(posted.event.location, (macos::CGPoint{200, 200}));
    }

    from = devices->posted().size();
    ASSERT_EQ(mouse(210, 200, CZQXMouseEventArgs::MOVE), ZQX_S_OK);
    const auto drag = since(devices->posted(), from);
    ASSERT_EQ(drag.size(), 1u);
    EXPECT_EQ(drag[0].event.type, macos::kCGEventLeftMouseDragged);
    EXPECT_EQ(drag[0].event.eventNumber, press[0].event.eventNumber + 1);

    ASSERT_EQ(mouse(210, 200, CZQXMouseEventArgs::BUTTON_UP, CZQXMouseEventArgs::LEFT), ZQX_S_OK);
    const auto all = devices->posted();
    const auto release = since(all, all.size() - 5);
    EXPECT_EQ(release[0].event.type, macos::kCGEventLeftMouseUp);
    EXPECT_EQ(release[0].event.eventNumber, drag[0].event.eventNumber);
    for (std::size_t b = 1; b < 5; ++b) {
        EXPECT_EQ(release[b].event.type, macos::kCGEventMouseMoved);
    }
    EXPECT_TRUE(devices->buttonsHeld().empty());
    EXPECT_EQ(devices->cursor(), (macos::CGPoint{210, 200}));
}

TEST_F(MouseInjection, WheelAmountsScrollThreeLinesEachUntaggedAtTheSessionLevel) {
    struct Case {
        int x;
        int y;
        std::int32_t vertical;
        std::int32_t horizontal;
    };
    for (const Case c : {Case{0, 1, 3, 0}, Case{0, -1, -3, 0}, Case{2, 1, 3, 6}}) {
        const auto from = devices->posted().size();
        ASSERT_EQ(mouse(c.x, c.y, CZQXMouseEventArgs::WHEEL), ZQX_S_OK);
        const auto scroll = since(devices->posted(), from);
        ASSERT_EQ(scroll.size(), 1u);
        EXPECT_EQ(scroll[0].event.type, macos::kCGEventScrollWheel);
        EXPECT_EQ(scroll[0].event.scrollVertical, c.vertical);
        EXPECT_EQ(scroll[0].event.scrollHorizontal, c.horizontal);
        EXPECT_EQ(scroll[0].event.sourceUserData, 0);
        EXPECT_EQ(scroll[0].location, macos::EventTapLocation::Session);
    }
}

TEST_F(MouseInjection, QueuedMovesAreThinnedToTheLastBeforeTheKey) {
    std::size_t postedWhenKeyArrived = 0;
    {
        std::lock_guard<std::mutex> lock(host.mutex);
        host.gateClosed = true;
        host.onPacket = [&](const CZQXKbPacket&) { postedWhenKeyArrived = devices->posted().size(); };
    }
    // The first key holds the input thread while the rest queue up.
    devices->clearPosted();
    ASSERT_EQ(key(), ZQX_S_OK);
    {
        std::unique_lock<std::mutex> lock(host.mutex);
        ASSERT_TRUE(host.changed.wait_for(lock, 10s, [&] { return host.waitingAtGate; }));
    }
    for (int i = 1; i <= 10; ++i) {
        ASSERT_EQ(server->GenerateMouseEvent(CZQXMouseEventArgs(10 * i, 20, CZQXMouseEventArgs::MOVE,
                                                                CZQXMouseEventArgs::NONE)),
                  ZQX_S_OK);
    }
    ASSERT_EQ(key(), ZQX_S_OK);
    {
        std::lock_guard<std::mutex> lock(host.mutex);
        host.gateClosed = false;
        host.changed.notify_all();
    }
    std::unique_lock<std::mutex> lock(host.mutex);
    ASSERT_TRUE(host.changed.wait_for(lock, 10s, [&] { return host.record.packets.size() == 2; }));
    const auto posted = devices->posted();
    ASSERT_EQ(posted.size(), 5u);
    for (const auto& move : posted) {
        EXPECT_EQ(move.event.type, macos::kCGEventMouseMoved);
        EXPECT_EQ(move.event.location, (macos::CGPoint{100, 20}));
    }
    EXPECT_EQ(postedWhenKeyArrived, 5u);
}

// A stream queued as fast as it comes, nobody waiting, while the input thread
// posts: every press, release and key arrives once and in the order sent; a
// move only goes when the next queued event is a move too (so the one before
// a key stays), and the last one stays.
TEST_F(MouseInjection, AFastStreamArrivesInOrderAndOnlyMovesBeforeMovesAreThinned) {
    constexpr int kEvents = 1800;
    const auto isKey = [](int i) { return i % 11 == 0; };
    const auto isClick = [](int i) { return i % 7 == 0 && i % 11 != 0; };
    // The mouse events posted when each key arrived.
    std::vector<std::size_t> postedAtKey;
    {
        std::lock_guard<std::mutex> lock(host.mutex);
        host.onPacket = [&](const CZQXKbPacket&) { postedAtKey.push_back(devices->posted().size()); };
    }
    // The first key holds the input thread until half of the stream is
    // queued; the other half is queued while the thread posts.
    {
        std::lock_guard<std::mutex> lock(host.mutex);
        host.gateClosed = true;
    }
    devices->clearPosted();
    const auto send = [&](int x, int y, CZQXMouseEventArgs::TMouseAction action) {
        return server->GenerateMouseEvent(CZQXMouseEventArgs(x, y, action, CZQXMouseEventArgs::LEFT));
    };
    for (int i = 1; i <= kEvents; ++i) {
        if (isKey(i)) {
            ASSERT_EQ(server->GenerateKeyboardEvent(CZQXKeyboardEventArgs(5, static_cast<std::uint32_t>(i), 'a', 0)),
                      ZQX_S_OK);
        } else if (isClick(i)) {
            ASSERT_EQ(send(i, 1, CZQXMouseEventArgs::BUTTON_DOWN), ZQX_S_OK);
            ASSERT_EQ(send(i, 1, CZQXMouseEventArgs::BUTTON_UP), ZQX_S_OK);
        } else {
            ASSERT_EQ(send(i, 2, CZQXMouseEventArgs::MOVE), ZQX_S_OK);
        }
        if (i == kEvents / 2) {
            std::lock_guard<std::mutex> lock(host.mutex);
            host.gateClosed = false;
            host.changed.notify_all();
        }
    }
    ASSERT_TRUE(devices->waitUntil(
        [&](const std::vector<Posted>& posted) {
            return !posted.empty() && posted.back().event.location == macos::CGPoint{kEvents, 2};
        },
        10s));
    std::lock_guard<std::mutex> lock(host.mutex);
    const auto posted = devices->posted();

    // The mouse's own order: every event at or right of the one before.
    for (std::size_t j = 1; j < posted.size(); ++j) {
        ASSERT_GE(posted[j].event.location.x, posted[j - 1].event.location.x) << "event " << j;
    }
    std::vector<int> pressed;
    std::vector<int> released;
    std::set<int> movedTo;
    for (const auto& event : posted) {
        const int x = static_cast<int>(event.event.location.x);
        if (event.event.type == macos::kCGEventLeftMouseDown) {
            pressed.push_back(x);
        } else if (event.event.type == macos::kCGEventLeftMouseUp) {
            released.push_back(x);
        } else if (event.event.type == macos::kCGEventMouseMoved && event.event.location.y == 2) {
            movedTo.insert(x);
        }
    }
    std::vector<int> clicks;
    std::vector<std::uint32_t> keys;
    for (int i = 1; i <= kEvents; ++i) {
        if (isClick(i)) {
            clicks.push_back(i);
        } else if (isKey(i)) {
            keys.push_back(static_cast<std::uint32_t>(i));
            if (!isClick(i - 1)) {
                EXPECT_EQ(movedTo.count(i - 1), 1u) << "the move before the key at " << i;
            }
        }
    }
    EXPECT_EQ(pressed, clicks);
    EXPECT_EQ(released, clicks);
    // The second quarter was queued while the thread was held, in one batch
    // but for one edge: only its moves before a key or a click went out.
    int sentInQuarter = 0;
    int postedInQuarter = 0;
    for (int i = kEvents / 4; i < kEvents / 2; ++i) {
        if (!isKey(i) && !isClick(i)) {
            ++sentInQuarter;
            postedInQuarter += static_cast<int>(movedTo.count(i));
        }
    }
    EXPECT_LT(postedInQuarter, sentInQuarter / 2) << "the queued moves were thinned";

    // The keys in order, each after every mouse event sent before it and
    // before every one sent after it.
    ASSERT_EQ(host.record.packets.size(), keys.size());
    ASSERT_EQ(postedAtKey.size(), keys.size());
    for (std::size_t k = 0; k < keys.size(); ++k) {
        EXPECT_EQ(host.record.packets[k].key, keys[k]);
        const std::size_t at = postedAtKey[k];
        if (at > 0) {
            EXPECT_LT(posted[at - 1].event.location.x, keys[k]) << "key " << keys[k];
        }
        if (at < posted.size()) {
            EXPECT_GT(posted[at].event.location.x, keys[k]) << "key " << keys[k];
        }
    }
}

TEST_F(MouseInjection, StuckButtonIsReleasedWhereTheCursorIs) {
    ASSERT_EQ(mouse(300, 400, CZQXMouseEventArgs::BUTTON_DOWN, CZQXMouseEventArgs::LEFT), ZQX_S_OK);
    ASSERT_EQ(mouse(320, 400, CZQXMouseEventArgs::BUTTON_DOWN, CZQXMouseEventArgs::RIGHT), ZQX_S_OK);
    // The user moves the cursor near the top of the screen, far from where
    // the buttons went down: the release must come there, not mirrored.
    devices->moveLocally(500, 100);
    EXPECT_TRUE(server->ReleaseAllRemotelyPressedButtons());
    ASSERT_TRUE(devices->waitUntil(
        [](const std::vector<Posted>& posted) { return lastOfType(posted, macos::kCGEventRightMouseUp) != nullptr; },
        10s));
    const auto posted = devices->posted();
    EXPECT_EQ(lastOfType(posted, macos::kCGEventLeftMouseUp)->event.location, (macos::CGPoint{500, 100}));
    EXPECT_EQ(lastOfType(posted, macos::kCGEventRightMouseUp)->event.location, (macos::CGPoint{500, 100}));
    EXPECT_TRUE(devices->buttonsHeld().empty());
    std::lock_guard<std::mutex> lock(host.mutex);
    EXPECT_EQ(host.record.resets, 1);
}

// Input devices whose posting a test can hold back, as a busy window server
// would hold the input thread.
class HeldInputDevices final : public RecordingInputDevices {
public:
    void post(const macos::InputEvent& event, macos::EventTapLocation location) override {
        {
            std::unique_lock<std::mutex> lock(_gateMutex);
            _waiting = _held;
            _gateChanged.notify_all();
            _gateChanged.wait(lock, [this] { return !_held; });
            _waiting = false;
        }
        RecordingInputDevices::post(event, location);
    }
    void hold(bool held) {
        std::lock_guard<std::mutex> lock(_gateMutex);
        _held = held;
        _gateChanged.notify_all();
    }
    bool waitUntilHeld() {
        std::unique_lock<std::mutex> lock(_gateMutex);
        return _gateChanged.wait_for(lock, 10s, [this] { return _waiting; });
    }

private:
    std::mutex _gateMutex;
    std::condition_variable _gateChanged;
    bool _held = false;
    bool _waiting = false;
};

// The session's end releases what remote input holds and stops the server
// at once, while the input thread is still busy: the queued release is
// posted all the same.
TEST(MouseInjectionStop, AReleaseQueuedJustBeforeTheStopIsPosted) {
    testsupport::ManualUptimeClock clock;
    testsupport::ScopedRuntime runtime;
    clock.advanceMilliseconds(60000);
    const auto devices = std::make_shared<HeldInputDevices>();
    testsupport::RecordingKbHost::Shared host;
    CZQXTerminalInputServer server(std::make_unique<testsupport::RecordingKbHost>(host), devices);
    ASSERT_TRUE(server.Start());
    ASSERT_EQ(server.GenerateMouseEvent(CZQXMouseEventArgs(300, 400, CZQXMouseEventArgs::BUTTON_DOWN,
                                                           CZQXMouseEventArgs::LEFT, true)),
              ZQX_S_OK);
    ASSERT_EQ(devices->buttonsHeld(), (std::set<std::uint32_t>{0}));
    devices->hold(true);
    ASSERT_EQ(server.GenerateMouseEvent(CZQXMouseEventArgs(310, 400, CZQXMouseEventArgs::MOVE,
                                                           CZQXMouseEventArgs::NONE)),
              ZQX_S_OK);
    ASSERT_TRUE(devices->waitUntilHeld());
    EXPECT_TRUE(server.ReleaseAllRemotelyPressedButtons());
    EXPECT_TRUE(server.Stop());
    devices->hold(false);
    server.Wait();
    EXPECT_TRUE(devices->buttonsHeld().empty());
    EXPECT_EQ(server.GetState(), CZQXTerminalInputServer::STOPPED);
}

// Nothing queued after the stop would ever be posted or freed, and a waiting
// producer would wait for ever.
TEST_F(MouseInjection, AfterTheStopEveryEventIsRefused) {
    ASSERT_EQ(mouse(30, 40, CZQXMouseEventArgs::BUTTON_DOWN, CZQXMouseEventArgs::RIGHT), ZQX_S_OK);
    ASSERT_TRUE(server->Stop());
    server->Wait();
    EXPECT_TRUE(devices->buttonsHeld().empty()) << "the stop lets go of what remote input held";
    const std::size_t posted = devices->posted().size();
    EXPECT_EQ(mouse(10, 10, CZQXMouseEventArgs::MOVE), ZQX_E_WRONGSTATE) << "a waiting producer returns";
    EXPECT_EQ(server->GenerateMouseEvent(CZQXMouseEventArgs(10, 10, CZQXMouseEventArgs::BUTTON_DOWN,
                                                            CZQXMouseEventArgs::LEFT)),
              ZQX_E_WRONGSTATE);
    EXPECT_EQ(key(), ZQX_E_WRONGSTATE);
    EXPECT_TRUE(server->ReleaseAllRemotelyPressedButtons());
    EXPECT_EQ(server->GetState(), CZQXTerminalInputServer::STOPPED) << "no thread behind a running state";
    EXPECT_EQ(devices->posted().size(), posted);
    EXPECT_TRUE(server->Start()) << "and it starts again";
    EXPECT_EQ(mouse(20, 20, CZQXMouseEventArgs::MOVE), ZQX_S_OK);
}

TEST_F(MouseInjection, DestroyingTheServerReleasesHeldButtonsAndKeys) {
    ASSERT_EQ(mouse(30, 40, CZQXMouseEventArgs::BUTTON_DOWN, CZQXMouseEventArgs::MIDDLE), ZQX_S_OK);
    EXPECT_EQ(devices->buttonsHeld(), (std::set<std::uint32_t>{2}));
    server.reset();
    EXPECT_TRUE(devices->buttonsHeld().empty());
    EXPECT_EQ(lastOfType(devices->posted(), macos::kCGEventOtherMouseUp)->event.location, (macos::CGPoint{30, 40}));
    std::lock_guard<std::mutex> lock(host.mutex);
    EXPECT_EQ(host.record.resets, 1);
    EXPECT_EQ(devices->tapCount(), 0u);
}

}  // namespace
