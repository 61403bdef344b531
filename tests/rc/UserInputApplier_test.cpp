// The remote input applier: console messages to the terminal input server's
// events (positions on the sharing rectangle, wheel steps, the keypad under
// Num Lock, characters), pauses and concurrent control on virtual time.
#include "RcApplicationFixture.h"

#include "inputlib/input/ZQXTerminalInputServer.h"
#include "rc/datachannel/DataChannelMessages.h"
#include "rc/input/UserInputApplier.h"
#include "support/VirtualTimeScheduler.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

namespace rctest {
namespace {

namespace mouse = QuillonProtocol::RemoteControl::MouseEvents;
namespace keys = QuillonProtocol::RemoteControl::KeyboardEvents;
using Applier = rc::UserInputApplier;
using OSType = rc::IUserInputApplier::OSType;

// A terminal input server that records what it is given and answers with a
// result the test sets.
class RecordingInputServer final : public IZQXTerminalInputServer {
public:
    // For a wheel action the test of wheel steps reads x as 0 and the step from y, so these two
    // fields are a position only for the other actions.
    struct Mouse {
        std::int32_t x;
        std::int32_t y;
        CZQXMouseEventArgs::TMouseAction action;
        CZQXMouseEventArgs::TMouseButton button;
    };
    struct Key {
        std::uint32_t action;
        std::uint32_t key;
        std::uint32_t character;
        // Lets a test compare a whole vector of keys at once, so a missing, extra or reordered
        // event fails it.
        bool operator==(const Key& other) const {
            return action == other.action && key == other.key && character == other.character;
        }
    };
    // Kept apart from the server because the applier takes ownership of the server through a
    // unique_ptr. The fixture holds the record and can still read it after handing the server
    // over.
    struct Record {
        std::vector<Mouse> mice;
        std::vector<Key> keys;
        std::vector<bool> swaps;
        std::vector<bool> overrides;
        int releases = 0;
        bool started = false;
        // The answer to every keyboard and mouse event until a test changes it. Special events
        // ignore it and succeed.
        ZQXRESULT result = ZQX_S_OK;
    };

    // Stores only a reference, so the record has to outlive the server.
    explicit RecordingInputServer(Record& record) : _record(record) {}

    // The assignment is also the return value: starting marks the record and reports success.
    bool Start() override { return _record.started = true; }
    bool Stop() override {
        _record.started = false;
        return true;
    }
    void Wait() override {}
    void EnableLocalInput(bool) override {}
    void EnableOverrideFunction(bool on) override { _record.overrides.push_back(on); }
    ZQXRESULT GenerateKeyboardEvent(CZQXKeyboardEventArgs const& args) override {
        // A refused event is not recorded, so the vectors hold only what the server accepted. A
        // test that sets another result sees refusals through return values and the delegate
        // instead.
        if (_record.result == ZQX_S_OK) {
            _record.keys.push_back({args.m_action, args.m_key, args.m_character});
        }
        return _record.result;
    }
    ZQXRESULT GenerateMouseEvent(CZQXMouseEventArgs const& args) override {
        if (_record.result == ZQX_S_OK) {
            _record.mice.push_back({args.m_x, args.m_y, args.m_action, args.m_button});
        }
        return _record.result;
    }
    ZQXRESULT GenerateSpecialEvent(CZQXSpecialEventArgs const&) override { return ZQX_S_OK; }
    void LegacySwapAltCmdKeys(bool swap) override { _record.swaps.push_back(swap); }
    void SetRawScancodeMode(bool) override {}
    bool ReleaseAllRemotelyPressedButtons() override {
        ++_record.releases;
        return true;
    }

private:
    Record& _record;
};

// The callbacks are const in the interface, so the members they write to have to be mutable.
struct RecordingDelegate final : rc::IUserInputApplierDelegate {
    void onUserInputApplierRequestCtrlAltDel() const override { ++ctrlAltDel; }
    void onCustomerControllingAction(bool inProgress) const override { controlling.push_back(inProgress); }
    mutable int ctrlAltDel = 0;
    mutable std::vector<bool> controlling;
};

std::string mouseText(std::uint8_t action, std::optional<std::pair<float, float>> position, std::int32_t wheel = 0) {
    return consoleText(3, [&](flatbuffers::FlatBufferBuilder& builder) {
        flatbuffers::Offset<mouse::MousePosition> place;
        // The position has to be finished before the event table is begun, since FlatBuffers
        // cannot nest one table under construction in another. Without a position the offset stays
        // null and the field is left out of the event.
        if (position) {
            place = mouse::CreateMousePosition(builder, position->first, position->second);
        }
        return mouse::CreateMouseEvent(builder, action, place, wheel).Union();
    });
}

// A position table without its x and y fields.
std::string mouseTextWithoutCoordinates() {
    return consoleText(3, [](flatbuffers::FlatBufferBuilder& builder) {
        const auto place = mouse::MousePositionBuilder(builder).Finish();
        return mouse::CreateMouseEvent(builder, 0, place, 0).Union();
    });
}

// nullopt leaves the text field out, while an empty string is written as a field of length zero.
// The two reach the applier as different messages.
std::string characterText(std::optional<std::string> text) {
    return consoleText(4, [&](flatbuffers::FlatBufferBuilder& builder) {
        flatbuffers::Offset<flatbuffers::String> string;
        if (text) {
            string = builder.CreateString(*text);
        }
        keys::CharacterEventBuilder event(builder);
        if (text) {
            event.add_text(string);
        }
        return event.Finish().Union();
    });
}

// nullopt leaves the released field out, so the reader falls back on the default of the schema.
std::string keyText(std::optional<bool> released, std::int16_t code) {
    return consoleText(5, [&](flatbuffers::FlatBufferBuilder& builder) {
        keys::KeyboardKeyEventBuilder event(builder);
        if (released) {
            event.add_released(*released);
        }
        event.add_transportKeyCode(code);
        return event.Finish().Union();
    });
}

// Gives each test its own applier over a fresh record and a virtual clock. The applier is declared
// last and so destroyed first, while the scheduler, the record and the delegate it was given still
// exist.
class UserInputApplierTest : public testing::Test {
protected:
    UserInputApplierTest() {
        applier = std::make_unique<Applier>(scheduler->getTaskQueue("UserInput"),
                                            std::make_unique<RecordingInputServer>(server),
                                            common::ILogger::create("UserInputApplier"));
        applier->setDelegate(&delegate);
        EXPECT_TRUE(applier->init(OSType::Mac, OSType::Undetermined));
        // Left, top, right, bottom: 1000 wide and 600 high, away from the origin, so a mapping
        // that forgets the offset gives wrong positions.
        applier->setScreenRect({100, 200, 1100, 800});
    }

    // Takes the text through the real decoder before the applier sees it. A failed ASSERT leaves
    // only this helper, not the calling test, whose later checks still run.
    void send(const std::string& text) {
        const auto message = rc::datachannel::ReceivedMessage::decode(text.c_str());
        ASSERT_EQ(message.problem(), rc::datachannel::ReceivedMessage::Problem::None);
        applier->onDataChannelMessage(message.root());
    }

    std::shared_ptr<testsupport::VirtualTimeScheduler> scheduler = testsupport::VirtualTimeScheduler::create();
    RecordingInputServer::Record server;
    RecordingDelegate delegate;
    std::unique_ptr<Applier> applier;
};

TEST_F(UserInputApplierTest, PositionsMapOntoTheSharingRectangleAndStayInsideIt) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        float x;
        float y;
        std::optional<std::pair<std::int32_t, std::int32_t>> expected;
    };
    // Each axis runs from -1 to 1. On x, -1 is 100, 0 is halfway at 600, and 1 is 1099, because
    // the right edge at 1100 lies outside the rectangle; y ends at 799 in the same way. Values
    // past the range stick to the nearest edge: -7 gives 100 and 3 gives 799.
    const std::vector<Case> cases = {
        {"top left", -1, -1, std::make_pair(100, 200)},
        {"bottom right", 1, 1, std::make_pair(1099, 799)},
        {"centre", 0, 0, std::make_pair(600, 500)},
        {"beyond the edges", -7, 3, std::make_pair(100, 799)},
        {"not a number", nan, 0, std::nullopt},
        {"infinite", 0, -infinity, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.mice.clear();
        send(mouseText(0, std::make_pair(c.x, c.y)));
        // One coordinate that is not finite drops the whole event, even when the other one is
        // valid.
        if (!c.expected) {
            EXPECT_TRUE(server.mice.empty());
            continue;
        }
        ASSERT_EQ(server.mice.size(), 1u);
        EXPECT_EQ(server.mice[0].x, c.expected->first);
        EXPECT_EQ(server.mice[0].y, c.expected->second);
    }
    server.mice.clear();
    // Absent coordinates read as 0, which is the centre, so this event is applied at x 600 and not
    // dropped.
    send(mouseTextWithoutCoordinates());
    ASSERT_EQ(server.mice.size(), 1u);
    EXPECT_EQ(server.mice[0].x, 600);
    // Without a position table there is nothing to apply.
    send(mouseText(1, std::nullopt));
    EXPECT_EQ(server.mice.size(), 1u);
}

TEST_F(UserInputApplierTest, ButtonsAndWheelStepsGoToTheServer) {
    send(mouseText(1, std::make_pair(0.f, 0.f)));
    send(mouseText(5, std::make_pair(0.f, 0.f)));
    send(mouseText(8, std::make_pair(0.f, 0.f)));
    send(mouseText(3, std::make_pair(0.f, 0.f)));
    for (const std::int32_t delta : {-120, -1, 0, 120}) {
        send(mouseText(10, std::make_pair(0.f, 0.f), delta));
    }
    // Eight messages leave six records: three from the four button messages and three from the
    // four wheel messages, as a delta of 0 is no step. The check is an ASSERT because the lines
    // below index up to 5.
    ASSERT_EQ(server.mice.size(), 6u);
    EXPECT_EQ(server.mice[0].action, CZQXMouseEventArgs::BUTTON_DOWN);
    EXPECT_EQ(server.mice[0].button, CZQXMouseEventArgs::LEFT);
    EXPECT_EQ(server.mice[1].action, CZQXMouseEventArgs::BUTTON_UP);
    EXPECT_EQ(server.mice[1].button, CZQXMouseEventArgs::RIGHT);
    EXPECT_EQ(server.mice[2].button, CZQXMouseEventArgs::MIDDLE);
    // The sign is turned round and the size dropped: -120 and -1 both become 1, and 120 becomes
    // -1.
    const int steps[] = {1, 1, -1};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(server.mice[3 + i].action, CZQXMouseEventArgs::WHEEL);
        // The message was at the centre, which would be 600, but a wheel record carries no
        // position.
        EXPECT_EQ(server.mice[3 + i].x, 0);
        EXPECT_EQ(server.mice[3 + i].y, steps[i]);
    }
    // A button at the largest coordinate goes where the last move went.
    ASSERT_TRUE(applier->applyMouseMove(321, 654));
    ASSERT_TRUE(applier->applyMouseKey(Applier::MouseButton::Left, true, 0x7FFFFFFF, 0x7FFFFFFF));
    // applyMouseMove takes screen coordinates, so 321 and 654 are not scaled to the rectangle as
    // message positions are.
    EXPECT_EQ(server.mice.back().x, 321);
    EXPECT_EQ(server.mice.back().y, 654);
}

TEST_F(UserInputApplierTest, KeypadTypesDigitsUntilNumLockIsPressed) {
    // Without the released field the message counts as a press.
    send(keyText(std::nullopt, 61));
    send(keyText(true, 112));
    send(keyText(false, 112));
    send(keyText(true, 112));
    send(keyText(false, 61));
    using Key = RecordingInputServer::Key;
    // Action 5 is a press and 4 a release. Code 61 first arrives as the character '8' with key 0;
    // after the press of 112 it arrives as key 61 with no character. Each message for 112 is
    // itself passed on, even the release that comes before any press.
    EXPECT_EQ(server.keys, (std::vector<Key>{{5, 0, '8'}, {4, 112, 0}, {5, 112, 0}, {4, 112, 0}, {5, 61, 0}}));
}

TEST_F(UserInputApplierTest, CharacterEventsTypeTheirFirstCodePointOnly) {
    struct Case {
        const char* name;
        std::optional<std::string> text;
        std::uint32_t character;
    };
    // A character of 0 marks text that must type nothing. The bytes F0 9F 98 80 make 0x1F600 and
    // the '!' after them is ignored. C3 must be followed by a continuation byte, which '(' is not,
    // and C0 AF is a two-byte form of '/', which UTF-8 forbids.
    const std::vector<Case> cases = {
        {"ab", std::string("ab"), 'a'},
        {"emoji", std::string("\xF0\x9F\x98\x80!"), 0x1F600},
        {"e acute", std::string("\xC3\xA9"), 0xE9},
        {"invalid", std::string("\xC3("), 0},
        {"overlong", std::string("\xC0\xAF"), 0},
        {"empty", std::string(), 0},
        {"absent", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.keys.clear();
        send(characterText(c.text));
        if (c.character == 0) {
            EXPECT_TRUE(server.keys.empty());
            continue;
        }
        using Key = RecordingInputServer::Key;
        // One message gives both a press and a release, with key 0 because only the character
        // counts.
        EXPECT_EQ(server.keys, (std::vector<Key>{{5, 0, c.character}, {4, 0, c.character}}));
    }
}

TEST_F(UserInputApplierTest, PasteIsCommandVAndUnknownTypesAreLeftAlone) {
    EXPECT_TRUE(applier->applyPasteEvent());
    using Key = RecordingInputServer::Key;
    // Key 99 is held around key 85: it goes down first and comes up last, so 85 is pressed and
    // released under it.
    EXPECT_EQ(server.keys, (std::vector<Key>{{5, 99, 0}, {5, 85, 0}, {4, 85, 0}, {4, 99, 0}}));
    EXPECT_TRUE(applier->applyCtrlAltDel());
    EXPECT_EQ(delegate.ctrlAltDel, 1);
    send(consoleText(9));
    send(consoleText(1));
    // Still the four events of the paste: Ctrl+Alt+Del went to the delegate alone, and types 9 and
    // 1 added nothing.
    EXPECT_EQ(server.keys.size(), 4u);
    EXPECT_TRUE(server.mice.empty());
    // A Mac on both sides, or an unknown console: no Alt/Cmd swap.
    EXPECT_EQ(server.swaps, std::vector<bool>{false});
    EXPECT_TRUE(applier->switchRemoteOsType(OSType::Windows));
    EXPECT_EQ(server.swaps.back(), true);
}

// The format lets a message name its type and leave its table out.
TEST_F(UserInputApplierTest, InputWithoutItsTableIsDroppedWithOneWarning) {
    // Capturing has to begin before the messages are sent, or their warnings would be missed.
    testsupport::LogCapture capture{Level::Trace};
    for (const std::uint8_t type : {3, 4, 5, 10}) {
        send(consoleText(type));
    }
    EXPECT_TRUE(server.keys.empty());
    EXPECT_TRUE(server.mice.empty());
    capture.stop();
    // An int prints as a number when the check fails; a uint8_t would print as a character.
    for (const int type : {3, 4, 5, 10}) {
        EXPECT_EQ(testsupport::countLogged(capture.sink(), Level::Warning,
                                           "Data-channel input of type " + std::to_string(type) +
                                               " without its table dropped"),
                  1u)
            << type;
    }
}

TEST_F(UserInputApplierTest, TwoPausesNeedTwoResumes) {
    applier->pause();
    applier->pause();
    // While paused, input is refused with false and not held back for later.
    EXPECT_FALSE(applier->applyMouseMove(1, 1));
    applier->resume(false);
    EXPECT_TRUE(applier->isRcPaused());
    applier->resume(false);
    EXPECT_FALSE(applier->isRcPaused());
    EXPECT_TRUE(applier->applyMouseMove(1, 1));
    // A resume with no pause open must not count below zero, or the next pause would only bring
    // the count back to zero and leave control running.
    applier->resume(false);
    applier->pause();
    EXPECT_TRUE(applier->isRcPaused());
    applier->pause();
    // Passing true ends every open pause at once: two are open here and one call clears both.
    applier->resume(true);
    EXPECT_FALSE(applier->isRcPaused());
}

TEST_F(UserInputApplierTest, ConcurrentControlIsToldOnceAndEndsAfterAQuietSecond) {
    server.result = ZQX_E_LOCALLY_OVERRIDDEN;
    // A refusal because of the local user still returns true, and the first one tells the delegate
    // that control is in progress.
    EXPECT_TRUE(applier->applyMouseMove(5, 5));
    scheduler->advance(std::chrono::milliseconds(500));
    EXPECT_TRUE(applier->applyKeyboardKey('a', 65, true));
    scheduler->advance(std::chrono::milliseconds(700));
    // The last refusal, at 1200 ms.
    EXPECT_TRUE(applier->applyMouseMove(6, 6));
    EXPECT_EQ(delegate.controlling, std::vector<bool>{true});
    // This reaches 2190 ms, 990 ms after the last refusal, so control must not have ended. Had the
    // second been counted from the first refusal, or from the key at 500 ms, the end would already
    // have been reported.
    scheduler->advance(std::chrono::milliseconds(990));
    EXPECT_EQ(delegate.controlling, std::vector<bool>{true});
    // Now at 3200 ms, two seconds after the last refusal; the end was told exactly once.
    scheduler->advance(std::chrono::milliseconds(1010));
    EXPECT_EQ(delegate.controlling, (std::vector<bool>{true, false}));

    // Refused without the override function: a failure, no control.
    applier->ignoreUserInputApplyWhenLocalUserIsActive(false);
    EXPECT_FALSE(applier->applyMouseMove(5, 5));
    // Long enough for a false start or end of control to show up in the list.
    scheduler->advance(std::chrono::milliseconds(3000));
    EXPECT_EQ(delegate.controlling, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace rctest
