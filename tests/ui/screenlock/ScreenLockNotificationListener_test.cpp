/*
 * Drives the screen lock listener through its two inputs, the session dictionary read at creation
 * and the notifications posted to the distributed centre, and checks the events it sends. A
 * recording IPC controller takes the place of the real channel, and its payloads are parsed back
 * into events. The dictionary source is process-wide state, so a test installs it before it
 * creates the listener and clears it with a null pointer at the end. Installed later, it would
 * miss the state report, which is sent during creation.
 */
#include "ui/screenlock/IScreenLockNotificationListener.h"

#include "interprocess/IpcMessage.h"
#include "macos/NotificationCenter.h"
#include "macos/SessionDictionary.h"

#include "support/LogCount.h"
#include "support/RecordingIpcController.h"
#include "support/RecordingSink.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace quillon::ui {
namespace {

using Event = common::SessionChangeEvent;

class NoSessionDictionary final : public macos::ISessionDictionarySource {
public:
    // An empty optional leaves the listener without a start state, so whatever it sends afterwards
    // comes from notifications.
    std::optional<macos::SessionDictionary> copyCurrentDictionary() override { return std::nullopt; }
};

// The lock events sent, all of which must go to "Attended".
std::vector<Event> sentEvents(const testsupport::RecordingIpcController& ipc) {
    std::vector<Event> events;
    for (const auto& sent : ipc.sent) {
        EXPECT_EQ(sent.role, helper::ApplicationType::Attended);
        EXPECT_FALSE(sent.synchronous);
        const auto envelope = interprocess::IpcMessage::FromString(sent.payload);
        // Null covers two cases: text that does not parse, and a valid envelope that holds another
        // message type. Either one fails the expectation below and adds no event, so the returned
        // list is shorter than `ipc.sent`.
        const auto* message =
            envelope ? std::get_if<interprocess::ipcmessages::ScreenLockEvent>(&envelope->message) : nullptr;
        EXPECT_NE(message, nullptr) << sent.payload;
        if (message != nullptr) {
            events.push_back(message->lockEvent);
        }
    }
    return events;
}

void post(const char* name) {
    // The callers look at `ipc.sent` right after posting and run no loop, so delivery has to
    // happen before this call returns.
    macos::distributedNotificationCenter().post({name, nullptr, {}});
}

TEST(ScreenLockNotificationListener, ReportsTheStateAtStartFromTheSessionDictionary) {
    const struct {
        const char* name;
        std::optional<bool> lockedAtStart;  // nothing: the session has no dictionary
        std::vector<Event> sent;
    } cases[] = {
        {"started locked", true, {Event::ScreenLock}},
        {"started unlocked", false, {Event::ScreenUnlock}},
        {"no dictionary", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case keeps the error count below from including an earlier case.
        testsupport::LogCapture capture;
        // Tests whether a value is present, not whether it is true: "started unlocked" holds false
        // and still takes this branch.
        if (c.lockedAtStart) {
            macos::setSessionDictionarySource(nullptr);
            macos::setScreenLockedAtStart(*c.lockedAtStart);
        } else {
            macos::setSessionDictionarySource(std::make_shared<NoSessionDictionary>());
        }
        testsupport::RecordingIpcController ipc;
        auto listener =
            IScreenLockNotificationListener::create(ipc, common::ILogger::create("ScreenLockNotificationListener"));
        EXPECT_EQ(sentEvents(ipc), c.sent);
        capture.stop();
        // One error is due when there is no dictionary and none otherwise. Again presence decides,
        // so false gives 0 and nullopt gives 1.
        EXPECT_EQ(testsupport::countLogged(capture.sink(), common::ILogger::Level::Error,
                                           "Cannot get dict for determining login screen state!"),
                  c.lockedAtStart ? 0u : 1u);
    }
    macos::setSessionDictionarySource(nullptr);
}

TEST(ScreenLockNotificationListener, ReportsEveryNotificationUntilItGoes) {
    // Without a dictionary nothing is sent at creation, so the list below holds the three posted
    // events alone.
    macos::setSessionDictionarySource(std::make_shared<NoSessionDictionary>());
    testsupport::RecordingIpcController ipc;
    auto listener =
        IScreenLockNotificationListener::create(ipc, common::ILogger::create("ScreenLockNotificationListener"));
    post("com.apple.screenIsLocked");
    // The repeated lock must be reported again: the listener passes notifications on and does not
    // compare them with the last state.
    post("com.apple.screenIsLocked");
    post("com.apple.screenIsUnlocked");
    EXPECT_EQ(sentEvents(ipc), (std::vector<Event>{Event::ScreenLock, Event::ScreenLock, Event::ScreenUnlock}));

    listener.reset();
    // A leftover observer would be called for a listener that no longer exists; the next post
    // shows that the count of 3 stays.
    EXPECT_EQ(macos::distributedNotificationCenter().observerCount("com.apple.screenIsLocked"), 0u);
    post("com.apple.screenIsLocked");
    EXPECT_EQ(ipc.sent.size(), 3u);
    macos::setSessionDictionarySource(nullptr);
}

}  // namespace
}  // namespace quillon::ui
