/*
 * Turns data-channel messages and direct calls into keyboard and mouse events for the terminal
 * input server. onDataChannelMessage picks a handler by payload type; the handlers map positions
 * or decode text and call the apply methods, which refuse unless the applier is initialised,
 * running and not paused. init has to start the server before input goes through, and deInit
 * releases pressed buttons before stopping it. With the local override on, a refusal due to local
 * activity counts as success and starts a watch on the task queue, which tells the delegate when
 * such refusals begin and end.
 */
#include "rc/input/UserInputApplier.h"

#include "inputlib/input/ZQXTerminalInputServer.h"
#include "rcprotocol/RemoteInput_generated.h"

#include <cmath>
#include <map>

namespace rc {

namespace {

namespace Mouse = QuillonProtocol::RemoteControl::MouseEvents;
namespace Keys = QuillonProtocol::RemoteControl::KeyboardEvents;

// Given to applyMouseKey as a coordinate, this stands for the last accepted move's value on that
// axis.
constexpr std::int32_t kLastPosition = 0x7FFFFFFF;
constexpr std::uint32_t kNumLockCode = 112;
constexpr std::int64_t kConcurrentControlPeriodMs = 1000;

// The keypad's digit and decimal keys, typed as their characters while Num
// Lock is on.
const std::map<std::uint32_t, std::uint32_t>& numpadCodes() {
    // Built at the first call and shared by later ones; C++ makes this initialisation thread-safe.
    static const std::map<std::uint32_t, std::uint32_t> codes = {
        {109, '0'}, {94, '1'}, {95, '2'}, {96, '3'}, {77, '4'}, {78, '5'},
        {79, '6'},  {60, '7'}, {61, '8'}, {62, '9'}, {110, '.'},
    };
    return codes;
}

// The first code point of a UTF-8 text; nothing when the text does not start
// with a well-formed character (overlong forms, surrogates and values past
// U+10FFFF are not).
std::optional<std::uint32_t> firstCodePoint(const std::string& text) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    // The text must not be empty, as byte 0 is read before the length is looked at. An empty
    // string would yield its terminating null and so code point 0; processCharacterEvent turns
    // empty texts away first.
    const std::uint8_t lead = byte(0);
    std::size_t length = 0;
    std::uint32_t code = 0;
    // The lead byte's high bits give the length, its remaining bits the top of the code. A
    // continuation byte (0x80 to 0xBF) or a value from 0xF8 up cannot start a character and ends
    // in the last branch.
    if (lead < 0x80) {
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code = lead & 0x07;
    } else {
        return std::nullopt;
    }
    // A sequence that is cut off stops here, before the loop would read past the text.
    if (text.size() < length) {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return std::nullopt;
        }
        // Each continuation byte adds six bits. For C3 A9 the lead leaves 3, and (3 << 6) | 0x29
        // gives 0xE9.
        code = (code << 6) | (byte(i) & 0x3F);
    }
    // Indexed by length: the smallest code that needs that many bytes, with entries 0 and 1 as
    // mere padding. C0 80 decodes to 0, which is below 0x80 and so rejected as overlong.
    static const std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return std::nullopt;
    }
    return code;
}

}  // namespace

UserInputApplier::UserInputApplier(std::unique_ptr<common::ITaskQueue> queue,
                                   std::unique_ptr<IZQXTerminalInputServer> server,
                                   std::unique_ptr<common::ILogger> logger)
    : _queue(std::move(queue)), _server(std::move(server)), _logger(std::move(logger)) {}

UserInputApplier::~UserInputApplier() {
    deInit();
    // The queue goes before the logger and the server, because the task it may still hold captures
    // this object and writes to the logger.
    _queue.reset();
    _logger.reset();
    _server.reset();
}

std::unique_ptr<IUserInputApplier> UserInputApplier::create(std::unique_ptr<common::ITaskQueue> queue) {
    return std::make_unique<UserInputApplier>(std::move(queue),
                                              std::unique_ptr<IZQXTerminalInputServer>(
                                                  IZQXTerminalInputServer::CreateInstance()),
                                              common::ILogger::create("UserInputApplier"));
}

bool UserInputApplier::init(OSType local, OSType remote) {
    // A repeated call succeeds without starting the server again, and the OS types stay as the
    // first call set them.
    if (_initialized) {
        return true;
    }
    _running = _server->Start();
    if (!_running) {
        if (_logger) {
            _logger->error("initialized - IZQXTerminalInputServer->Start() failed!");
        }
        return false;
    }
    if (_logger) {
        _logger->info("initialized");
    }
    // Set before the two calls at the end, since both refuse to work on an applier that is not
    // initialised.
    _initialized = true;
    _localOsType = local;
    _remoteOsType = remote;
    if (!switchRemoteOsType(remote)) {
        return false;
    }
    return ignoreUserInputApplyWhenLocalUserIsActive(true);
}

void UserInputApplier::deInit() {
    if (!_initialized) {
        return;
    }
    // The release has to come before Stop and before the flags are cleared:
    // releaseAllPressedButtons needs active() to hold and a server that still takes calls.
    if (isRunning()) {
        releaseAllPressedButtons();
    }
    if (_initialized && _running) {
        _server->Stop();
    }
    _running = false;
    if (_logger) {
        _logger->info("DeInit succeed!");
    }
    _initialized = false;
}

void UserInputApplier::setScreenRect(const common::shapes::Rect& rect) {
    std::lock_guard<std::mutex> lock(_rectMutex);
    _screenRect = rect;
}

bool UserInputApplier::applyKeyboardKey(std::uint32_t unicodeChar, std::uint32_t transportKeyCode, bool pressDown) {
    if (!active()) {
        return false;
    }
    // Only the press toggles; if the release counted too, it would undo the change at once. The
    // key itself still goes on to the server.
    if (transportKeyCode == kNumLockCode && pressDown) {
        _numLockOn = !_numLockOn;
    }
    // With Num Lock on, code 109 becomes the character '0' with key code 0, for press and release
    // alike. With it off, 109 goes out as a key code and the character stays as given.
    if (_numLockOn) {
        const auto digit = numpadCodes().find(transportKeyCode);
        if (digit != numpadCodes().end()) {
            unicodeChar = digit->second;
            transportKeyCode = 0;
        }
    }
    if (_logger) {
        _logger->trace("ApplyKeyboardKey: unicodeChar = %d, transportKeyCode = %d, pressDown = %s",
                       static_cast<int>(unicodeChar), static_cast<int>(transportKeyCode), pressDown ? "true" : "false");
    }
    // Bit 0 carries the press and the 4 is set either way, so a press is sent as 5 and a release
    // as 4.
    return generateKeyboardEvent(
        CZQXKeyboardEventArgs((pressDown ? 1u : 0u) | 4u, transportKeyCode, unicodeChar, 0, false));
}

bool UserInputApplier::applyNativeKeyHookKey(std::uint32_t action, std::uint32_t key, std::uint32_t character,
                                             std::uint32_t modifier) {
    if (!active()) {
        return false;
    }
    if (_logger) {
        _logger->trace("ApplyKeyboardKey: action = %d, key = %d, character = %d, modifier = %d",
                       static_cast<int>(action), static_cast<int>(key), static_cast<int>(character),
                       static_cast<int>(modifier));
    }
    // The four values go to the server as they came; neither the Num Lock state nor the keypad
    // table is applied to them.
    return generateKeyboardEvent(CZQXKeyboardEventArgs(action, key, character, modifier, false));
}

bool UserInputApplier::generateKeyboardEvent(const CZQXKeyboardEventArgs& args) {
    const ZQXRESULT result = _server->GenerateKeyboardEvent(args);
    if (result == ZQX_S_OK) {
        return true;
    }
    // The event was not carried out, yet the caller gets true: local activity is an expected state
    // that feeds the concurrent-control watch instead of the error log.
    if (result == ZQX_E_LOCALLY_OVERRIDDEN && _ignoreWhenLocalUserActive) {
        agentAndCustomerConcurrentControllingAction();
        return true;
    }
    if (_logger) {
        _logger->error("ApplyKeyboardKey failed: action = %d, key = %d, character = %d, modifier = %d, ZQXERROR = %d",
                       static_cast<int>(args.m_action), static_cast<int>(args.m_key),
                       static_cast<int>(args.m_character), static_cast<int>(args.m_modifier),
                       static_cast<int>(result));
    }
    return false;
}

// Nothing goes to the server here. The request is handed to the delegate, and without one the call
// fails.
bool UserInputApplier::applyCtrlAltDel() {
    if (!active()) {
        return false;
    }
    if (_logger) {
        _logger->trace("ApplyCtrlAltDel");
    }
    const IUserInputApplierDelegate* delegate = getDelegate();
    if (delegate == nullptr) {
        return false;
    }
    delegate->onUserInputApplierRequestCtrlAltDel();
    return true;
}

// V is pressed and released while Command is held, so the order of the four calls matters. The
// result is that of the last one alone.
bool UserInputApplier::applyPasteEvent() {
    // Command+V by their transfer codes.
    applyKeyboardKey(0, 99, true);
    applyKeyboardKey(0, 85, true);
    applyKeyboardKey(0, 85, false);
    return applyKeyboardKey(0, 99, false);
}

// ZQX_S_OK gives false here, so callers test for it themselves first. A true result also has a
// side effect: it marks concurrent control as seen.
bool UserInputApplier::acceptedMouse(std::uint32_t result) {
    if (result == ZQX_E_LOCALLY_OVERRIDDEN && _ignoreWhenLocalUserActive) {
        agentAndCustomerConcurrentControllingAction();
        return true;
    }
    return false;
}

bool UserInputApplier::applyMouseMove(std::int32_t x, std::int32_t y) {
    if (!active()) {
        return false;
    }
    if (_logger) {
        _logger->trace("ApplyMouseMove: posX = %d, posY = %d", x, y);
    }
    const ZQXRESULT result = _server->GenerateMouseEvent(
        CZQXMouseEventArgs(x, y, CZQXMouseEventArgs::MOVE, CZQXMouseEventArgs::NONE, false));
    // Only a move the server carried out is remembered. After a refused one, kLastPosition still
    // yields the place before it.
    if (result == ZQX_S_OK) {
        _lastMouseX = x;
        _lastMouseY = y;
        return true;
    }
    if (acceptedMouse(result)) {
        return true;
    }
    if (_logger) {
        _logger->error("ApplyMouseMove failed: posX = %d, posY = %d, ZQXERROR = %d", x, y, static_cast<int>(result));
    }
    return false;
}

const char* UserInputApplier::mouseButtonToString(MouseButton button) {
    switch (button) {
    case MouseButton::Left:
        return "Left";
    case MouseButton::Right:
        return "Right";
    case MouseButton::Middle:
        return "Middle";
    }
    return "Unknown";
}

bool UserInputApplier::applyMouseKey(MouseButton button, bool pressDown, std::int32_t x, std::int32_t y) {
    if (!active()) {
        return false;
    }
    const char* name = mouseButtonToString(button);
    if (_logger) {
        _logger->trace("ApplyMouseKey: button = %s, pressDown = %s, posX = %d, posY = %d", name,
                       pressDown ? "true" : "false", x, y);
    }
    // Each axis is replaced on its own, so one can be given and the other taken from the last
    // move. Before the first accepted move both are 0.
    const std::int32_t posX = x == kLastPosition ? _lastMouseX.load() : x;
    const std::int32_t posY = y == kLastPosition ? _lastMouseY.load() : y;
    CZQXMouseEventArgs::TMouseButton serverButton = CZQXMouseEventArgs::NONE;
    switch (button) {
    case MouseButton::Left:
        serverButton = CZQXMouseEventArgs::LEFT;
        break;
    case MouseButton::Right:
        serverButton = CZQXMouseEventArgs::RIGHT;
        break;
    case MouseButton::Middle:
        serverButton = CZQXMouseEventArgs::MIDDLE;
        break;
    }
    const ZQXRESULT result = _server->GenerateMouseEvent(CZQXMouseEventArgs(
        posX, posY, pressDown ? CZQXMouseEventArgs::BUTTON_DOWN : CZQXMouseEventArgs::BUTTON_UP, serverButton, false));
    if (result == ZQX_S_OK || acceptedMouse(result)) {
        return true;
    }
    if (_logger) {
        _logger->error("ApplyMouseKey failed: button = %s, pressDown = %s, posX = %d, posY = %d, ZQXERROR = %d", name,
                       pressDown ? "true" : "false", x, y, static_cast<int>(result));
    }
    return false;
}

bool UserInputApplier::applyMouseWheel(std::int32_t step) {
    if (!active()) {
        return false;
    }
    if (_logger) {
        _logger->trace("ApplyMouseWheel: delta = %d", step);
    }
    // The step travels in the argument that otherwise holds y, with x left at 0.
    const ZQXRESULT result = _server->GenerateMouseEvent(
        CZQXMouseEventArgs(0, step, CZQXMouseEventArgs::WHEEL, CZQXMouseEventArgs::NONE, false));
    if (result == ZQX_S_OK || acceptedMouse(result)) {
        return true;
    }
    if (_logger) {
        _logger->error("ApplyMouseWheel failed: delta = %d, ZQXERROR = %d", step, static_cast<int>(result));
    }
    return false;
}

bool UserInputApplier::ignoreUserInputApplyWhenLocalUserIsActive(bool on) {
    // Tests the two flags rather than active(), so the override can be switched during a pause as
    // well.
    if (!_initialized || !_running) {
        return false;
    }
    // The flag and the server's setting change together: a refusal is taken as concurrent control
    // only while the flag is set, and would otherwise be logged as an error.
    _ignoreWhenLocalUserActive = on;
    _server->EnableOverrideFunction(on);
    return true;
}

bool UserInputApplier::releaseAllPressedButtons() {
    if (!active()) {
        return false;
    }
    if (_server->ReleaseAllRemotelyPressedButtons()) {
        if (_logger) {
            _logger->trace("ReleaseAllPressedButtons!");
        }
        return true;
    }
    if (_logger) {
        _logger->error("ReleaseAllPressedButtons failed");
    }
    return false;
}

bool UserInputApplier::switchRemoteOsType(OSType remote) {
    if (!active()) {
        return false;
    }
    _remoteOsType = remote;
    const OSType local = _localOsType;
    // True only when a Mac and a Windows machine face each other, in either direction. Two of a
    // kind, or an Undetermined side, give false.
    const bool swap = (remote == OSType::Mac && local == OSType::Windows) ||
                      (remote == OSType::Windows && local == OSType::Mac);
    _server->LegacySwapAltCmdKeys(swap);
    if (_logger) {
        _logger->debug("LegacySwapAltCmdKeys switched %s", swap ? "true" : "false");
    }
    return true;
}

std::optional<std::pair<std::int32_t, std::int32_t>> UserInputApplier::mapPosition(const common::shapes::Rect& rect,
                                                                                   float x, float y) {
    // fmin and fmax pass over a NaN operand, so without this check a NaN would be taken as 1 and
    // land on the right or bottom edge.
    if (!std::isfinite(x) || !std::isfinite(y)) {
        return std::nullopt;
    }
    // Within the rectangle: its right and bottom edges are the first points
    // outside it, and values beyond ±1 would reach displays not shared.
    const auto place = [](std::int32_t low, std::int32_t high, float value) {
        // Brings -1 to 1 onto 0 to 1. On a span from 0 to 1920, the value 0 becomes 0.5 and gives
        // 960, -1 gives 0, and 1 gives 1920, which the last step cuts to 1919.
        const double normalised = (std::fmax(-1.0, std::fmin(1.0, static_cast<double>(value))) + 1.0) * 0.5;
        const double extent = static_cast<double>(static_cast<float>(high - low));
        const auto position = static_cast<std::int64_t>(low) + static_cast<std::int64_t>(std::trunc(extent * normalised));
        // An empty or inverted span has no point inside it and comes out as low. The position is
        // kept in 64 bits so that adding the offset to low cannot overflow.
        const std::int64_t last = high > low ? std::int64_t{high} - 1 : std::int64_t{low};
        return static_cast<std::int32_t>(std::max<std::int64_t>(low, std::min(position, last)));
    };
    return std::make_pair(place(rect.left, rect.right, x), place(rect.top, rect.bottom, y));
}

void UserInputApplier::processMouseEvent(const void* payload) {
    const auto* event = static_cast<const Mouse::MouseEvent*>(payload);
    const Mouse::MousePosition* position = event->position();
    if (position == nullptr) {
        if (_logger) {
            _logger->warning("Mouse event without a position dropped");
        }
        return;
    }
    if (_logger) {
        _logger->trace("Incoming mouse pos: x=%f, y=%f", static_cast<double>(position->x()),
                       static_cast<double>(position->y()));
    }
    // The rectangle is copied under the lock and the lock then let go, so a setScreenRect on
    // another thread does not wait for the mapping or the server calls.
    common::shapes::Rect rect;
    {
        std::lock_guard<std::mutex> lock(_rectMutex);
        rect = _screenRect;
    }
    const auto mapped = mapPosition(rect, position->x(), position->y());
    if (!mapped) {
        if (_logger) {
            _logger->warning("Mouse event at a position that is not a number dropped");
        }
        return;
    }
    const auto [x, y] = *mapped;
    if (_logger) {
        _logger->trace("Calculated mouse pos: x=%d, y=%d", x, y);
    }
    // Presses and releases come in pairs: 1 and 2 for the left button, 4 and 5 for the right, 7
    // and 8 for the middle. Numbers without a case, such as 3, are ignored.
    switch (event->action()) {
    case 0:
        applyMouseMove(x, y);
        break;
    case 1:
    case 2:
        applyMouseKey(MouseButton::Left, event->action() == 1, x, y);
        break;
    case 4:
    case 5:
        applyMouseKey(MouseButton::Right, event->action() == 4, x, y);
        break;
    case 7:
    case 8:
        applyMouseKey(MouseButton::Middle, event->action() == 7, x, y);
        break;
    case 10: {
        const std::int32_t delta = event->wheelDelta();
        if (delta == 0) {
            break;
        }
        // Only the direction counts, and it is reversed: a delta of 120 becomes -1, one of -360
        // becomes 1.
        const std::int32_t step = delta < 0 ? 1 : -1;
        if (_logger) {
            // Negating INT32_MIN would overflow, so INT32_MAX is logged in its place.
            _logger->trace("MouseWheel event: old:%d   -new:%d", delta == INT32_MIN ? INT32_MAX : -delta, step);
        }
        applyMouseWheel(step);
        break;
    }
    default:
        break;
    }
}

void UserInputApplier::processCharacterEvent(const void* payload) {
    const auto* event = static_cast<const Keys::CharacterEvent*>(payload);
    if (event->text() == nullptr) {
        if (_logger) {
            _logger->warning("Character event without a text dropped");
        }
        return;
    }
    const std::string text = event->text()->str();
    if (text.empty()) {
        return;
    }
    // One character per message; the whole code point, not half of a
    // surrogate pair.
    const auto character = firstCodePoint(text);
    if (!character) {
        if (_logger) {
            _logger->error("ProcessCharacterEvent exception");
        }
        return;
    }
    // The message has no separate release, so both halves are sent here. Key code 0 is not in the
    // keypad table, so Num Lock leaves the character alone.
    applyKeyboardKey(*character, 0, true);
    applyKeyboardKey(*character, 0, false);
}

void UserInputApplier::onDataChannelMessage(const datachannel::ConsoleMessage* message) {
    if (message == nullptr) {
        return;
    }
    // The payload comes untyped, and this number alone decides which table it is cast to. Each
    // case must therefore stay matched to its table type.
    const auto type = static_cast<std::uint8_t>(message->payload_type());
    // The verifier lets a message through without its table: the union's
    // value is optional in the format.
    const bool input = type == 3 || type == 4 || type == 5 || type == 10;
    if (input && message->payload() == nullptr) {
        if (_logger) {
            _logger->warning("Data-channel input of type %d without its table dropped", static_cast<int>(type));
        }
        return;
    }
    switch (type) {
    // These types need nothing here; without their own cases they would be logged as unhandled.
    case 1:
    case 2:
        break;
    case 3:
        processMouseEvent(message->payload());
        break;
    case 4:
        processCharacterEvent(message->payload());
        break;
    case 5: {
        const auto* key = static_cast<const Keys::KeyboardKeyEvent*>(message->payload());
        // The message tells whether the key was released while applyKeyboardKey wants to know
        // whether it is pressed, hence the negation. The character is 0 unless the keypad table
        // supplies one.
        applyKeyboardKey(0, static_cast<std::uint32_t>(static_cast<std::int32_t>(key->transportKeyCode())),
                         !key->released());
        break;
    }
    case 10: {
        const auto* key = static_cast<const Keys::NativeKeyHookEvent*>(message->payload());
        applyNativeKeyHookKey(key->action(), key->key(), key->character(), key->modifier());
        break;
    }
    default:
        if (_logger) {
            _logger->warning("Unhandled datachannel message!!!");
        }
        break;
    }
}

// Pauses add up, and each needs its own resume unless one comes with reset.
void UserInputApplier::pause() {
    ++_pauseCount;
    _paused = true;
}

void UserInputApplier::resume(bool reset) {
    // After two pauses, the first resume(false) lowers the count to 1 and input stays paused; the
    // second ends the pause. A resume without a pause leaves the count at 0.
    if (reset || _pauseCount <= 1) {
        _pauseCount = 0;
        _paused = false;
        return;
    }
    --_pauseCount;
}

void UserInputApplier::agentAndCustomerConcurrentControllingAction() {
    // Set ahead of the early return, so that refusals after the first also keep the running
    // episode alive.
    _concurrentControlSeen = true;
    // The exchange lets one caller through per episode, even when refusals come from several
    // threads, so the start is reported once and one watch is queued.
    if (_concurrentControlActive.exchange(true)) {
        return;
    }
    if (const IUserInputApplierDelegate* delegate = getDelegate()) {
        delegate->onCustomerControllingAction(true);
    }
    if (_logger) {
        _logger->info("Agent and customer concurrent control started");
    }
    if (!_queue) {
        return;
    }
    _queue->push(
        [this](bool& reschedule, common::ITaskQueue::TaskId) {
            // Each run clears the mark and asks for another run if it was set. The first run finds
            // at least the mark of the refusal that started the episode, so the end is reported by
            // a later run, the first with no refusal since the one before.
            if (_concurrentControlSeen.exchange(false)) {
                reschedule = true;
                return;
            }
            if (const IUserInputApplierDelegate* delegate = getDelegate()) {
                delegate->onCustomerControllingAction(false);
            }
            if (_logger) {
                _logger->info("Agent and customer concurrent control ended");
            }
            _concurrentControlActive = false;
        },
        kConcurrentControlPeriodMs, common::ITaskQueue::TaskPriority::Normal);
}

}  // namespace rc
