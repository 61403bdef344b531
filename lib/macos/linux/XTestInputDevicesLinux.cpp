/*
 * Drives and observes the input of an X display in terms of Mac events. Posted events become XTest
 * requests on one connection, guarded by a mutex together with the last tag and the spare key.
 * Taps and keyboard watches each open a further connection for XInput 2 raw events, so waiting for
 * input does not hold that mutex. They compare an event's source with the XTest device ids found
 * at construction, to tell posted input from a user's. The opening function refuses a display that
 * lacks either extension before anything is built on it.
 */
#include "macos/XTestInputDevices.h"

#include "XConnection.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

namespace macos {

namespace {

// The keysym of each Mac key code at its U.S. position.
KeySym keysymOfMacKey(std::uint16_t code) {
    // postKey turns the keysym into a key of the display's own layout, so the table holds symbols,
    // not X key codes. The order follows the Mac codes, not the digits: 22 is the 6 key and 23 the
    // 5 key.
    static const std::pair<std::uint16_t, KeySym> kKeys[] = {
        {0, XK_a},  {1, XK_s},  {2, XK_d},  {3, XK_f},  {4, XK_h},  {5, XK_g},  {6, XK_z},  {7, XK_x},
        {8, XK_c},  {9, XK_v},  {11, XK_b}, {12, XK_q}, {13, XK_w}, {14, XK_e}, {15, XK_r}, {16, XK_y},
        {17, XK_t}, {18, XK_1}, {19, XK_2}, {20, XK_3}, {21, XK_4}, {22, XK_6}, {23, XK_5}, {24, XK_equal},
        {25, XK_9}, {26, XK_7}, {27, XK_minus}, {28, XK_8}, {29, XK_0}, {30, XK_bracketright}, {31, XK_o},
        {32, XK_u}, {33, XK_bracketleft}, {34, XK_i}, {35, XK_p}, {36, XK_Return}, {37, XK_l}, {38, XK_j},
        {39, XK_apostrophe}, {40, XK_k}, {41, XK_semicolon}, {42, XK_backslash}, {43, XK_comma}, {44, XK_slash},
        {45, XK_n}, {46, XK_m}, {47, XK_period}, {48, XK_Tab}, {49, XK_space}, {50, XK_grave}, {51, XK_BackSpace},
        {53, XK_Escape}, {54, XK_Super_R}, {55, XK_Super_L}, {56, XK_Shift_L}, {57, XK_Caps_Lock},
        {58, XK_Alt_L}, {59, XK_Control_L}, {60, XK_Shift_R}, {61, XK_Alt_R}, {62, XK_Control_R},
        {65, XK_KP_Decimal}, {67, XK_KP_Multiply}, {69, XK_KP_Add}, {71, XK_Num_Lock}, {75, XK_KP_Divide},
        {76, XK_KP_Enter}, {78, XK_KP_Subtract}, {81, XK_KP_Equal}, {82, XK_KP_0}, {83, XK_KP_1}, {84, XK_KP_2},
        {85, XK_KP_3}, {86, XK_KP_4}, {87, XK_KP_5}, {88, XK_KP_6}, {89, XK_KP_7}, {91, XK_KP_8}, {92, XK_KP_9},
        {96, XK_F5}, {97, XK_F6}, {98, XK_F7}, {99, XK_F3}, {100, XK_F8}, {101, XK_F9}, {103, XK_F11},
        {105, XK_F13}, {107, XK_F14}, {109, XK_F10}, {111, XK_F12}, {113, XK_F15}, {114, XK_Insert},
        {115, XK_Home}, {116, XK_Prior}, {117, XK_Delete}, {118, XK_F4}, {119, XK_End}, {120, XK_F2},
        {121, XK_Next}, {122, XK_F1}, {123, XK_Left}, {124, XK_Right}, {125, XK_Down}, {126, XK_Up},
    };
    for (const auto& [mac, keysym] : kKeys) {
        if (mac == code) {
            return keysym;
        }
    }
    // A code outside the table, such as 10, ends here; postKey then returns false and sends
    // nothing.
    return NoSymbol;
}

// X buttons of the Mac's button numbers 0 to 4.
unsigned xButton(std::uint32_t button) {
    // The Mac's button 1 is the right one and 2 the middle one, while X numbers them 3 and 2. X
    // uses 4 to 7 for the wheel, so the Mac's button 3 continues at 8. Numbers from 5 up fall back
    // to the left button.
    static const unsigned kButtons[] = {1, 3, 2, 8, 9};
    return button < 5 ? kButtons[button] : 1;
}

// Only the first character of the text counts; postKey types one key per event and ignores the
// rest.
std::uint32_t firstCodePoint(const std::u16string& units) {
    if (units.empty()) {
        return 0;
    }
    const std::uint32_t high = units[0];
    // A surrogate pair is joined into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600. A surrogate without its partner is returned as it stands.
    if (high >= 0xD800 && high < 0xDC00 && units.size() > 1 && units[1] >= 0xDC00 && units[1] < 0xE000) {
        return 0x10000 + ((high - 0xD800) << 10) + (units[1] - 0xDC00u);
    }
    return high;
}

// The XTest slave device of the core pointer or keyboard: what it does is
// the system's own input.
int xtestDeviceId(::Display* display, int use, const char* name) {
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
    // Stays -1 when no device has both this use and this exact name. No event's source equals -1,
    // so all input then counts as not made by XTest.
    int id = -1;
    for (int i = 0; i < count; ++i) {
        if (devices[i].use == use && std::strcmp(devices[i].name, name) == 0) {
            id = devices[i].deviceid;
        }
    }
    XIFreeDeviceInfo(devices);
    return id;
}

// A connection of its own that hears XInput 2 raw events of one kind, with a
// wake-up beside it.
class RawEvents {
public:
    // Any failure leaves ok() false and the caller's opcode unwritten. run() uses the display
    // without checking it, so an object that is not ok must be discarded, as both users of this
    // class do.
    RawEvents(const std::string& name, std::initializer_list<int> events, int* opcode)
        : _connection(XConnection::open(name)),
          _display(_connection ? _connection->display() : nullptr),
          _wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        int event = 0;
        int error = 0;
        if (_display == nullptr || !XQueryExtension(_display, "XInputExtension", &_opcode, &event, &error)) {
            return;
        }
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        for (const int kind : events) {
            XISetMask(bits, kind);
        }
        // Raw events are selected on the root window and reach it whichever window has the focus.
        // Selecting on the master devices still leaves the originating slave in sourceid, which is
        // what the users of this class compare.
        XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof(bits)), bits};
        XISelectEvents(_display, DefaultRootWindow(_display), &mask, 1);
        // Waits until the server has handled the selection, so input that follows construction is
        // not missed.
        XSync(_display, False);
        _ok = true;
        *opcode = _opcode;
    }
    ~RawEvents() { ::close(_wake); }
    bool ok() const { return _ok; }
    ::Display* display() const { return _display; }

    // Touches only the eventfd and no Xlib state, so another thread may call it during run(). A
    // wake-up sent before run() is kept in the counter and ends the next wait.
    void wake() {
        const std::uint64_t one = 1;
        (void)!::write(_wake, &one, sizeof(one));
    }

    // Hands each raw event (its type and source device) to `handle` until the
    // time is up or a wake-up comes.
    template <typename Handle>
    void run(std::uint32_t milliseconds, Handle&& handle) {
        // The deadline is fixed once, so a stream of events cannot prolong the wait by restarting
        // the timeout at each round of the loop.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        for (;;) {
            // The queue is drained before poll because Xlib may already have read events off the
            // socket into memory, where poll cannot see them. The deadline is looked at only once
            // the queue is empty.
            while (!_connection->lost() && XPending(_display) > 0) {
                XEvent event;
                XNextEvent(_display, &event);
                XGenericEventCookie* cookie = &event.xcookie;
                // The payload of a generic event exists only between XGetEventData and
                // XFreeEventData, so the handler gets plain values and no pointer into it.
                if (cookie->type == GenericEvent && cookie->extension == _opcode && XGetEventData(_display, cookie)) {
                    const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
                    handle(cookie->evtype, raw->sourceid);
                    XFreeEventData(_display, cookie);
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                   std::chrono::steady_clock::now());
            // Milliseconds are rounded down, so a remainder below one millisecond ends the run
            // instead of spinning on a zero timeout.
            if (left.count() <= 0) {
                return;
            }
            // A lost server's socket is always readable: then only the
            // wake-up is waited for.
            pollfd fds[2] = {{_wake, POLLIN, 0}, {ConnectionNumber(_display), POLLIN, 0}};
            if (::poll(fds, _connection->lost() ? 1 : 2, static_cast<int>(left.count())) < 0) {
                return;
            }
            if ((fds[0].revents & POLLIN) != 0) {
                // Reading sets the counter back to zero, so several wake-ups before this point end
                // one run, not several.
                std::uint64_t count = 0;
                (void)!::read(_wake, &count, sizeof(count));
                return;
            }
        }
    }

private:
    std::unique_ptr<XConnection> _connection;
    ::Display* const _display;
    int _wake;
    int _opcode = 0;
    bool _ok = false;
};

class XTestInputDevices final : public IInputDevices {
public:
    // The connection must not be null. The display is taken from the member, not the moved-from
    // parameter, which relies on _connection being declared before _display.
    XTestInputDevices(std::string name, std::unique_ptr<XConnection> connection)
        : _name(std::move(name)), _connection(std::move(connection)), _display(_connection->display()) {
        _xtestPointer = xtestDeviceId(_display, XISlavePointer, "Virtual core XTEST pointer");
        _xtestKeyboard = xtestDeviceId(_display, XISlaveKeyboard, "Virtual core XTEST keyboard");
    }
    void post(const InputEvent& event, EventTapLocation /*location*/) override {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_connection->lost()) {
            return;
        }
        // XTest requests have no room for user data, so the tag is kept here and a tap attaches it
        // to motion from the XTest pointer. An event with tag 0 leaves the earlier one in place.
        if (event.sourceUserData != 0) {
            _tag = event.sourceUserData;
        }
        // The pointer is moved before any button changes, so a click lands at the event's
        // location. Screen -1 means the one the pointer is on, and fractions of a coordinate are
        // cut off. Moves and drags need nothing more.
        if (isMouseEventType(event.type)) {
            XTestFakeMotionEvent(_display, -1, static_cast<int>(event.location.x), static_cast<int>(event.location.y),
                                 CurrentTime);
            if (event.type == kCGEventLeftMouseDown || event.type == kCGEventRightMouseDown ||
                event.type == kCGEventOtherMouseDown) {
                XTestFakeButtonEvent(_display, xButton(event.button), True, CurrentTime);
            } else if (event.type == kCGEventLeftMouseUp || event.type == kCGEventRightMouseUp ||
                       event.type == kCGEventOtherMouseUp) {
                XTestFakeButtonEvent(_display, xButton(event.button), False, CurrentTime);
            }
        } else if (event.type == kCGEventScrollWheel) {
            // Positive lines scroll up (away from the user) and to the left.
            clickWheel(event.scrollVertical > 0 ? 4 : 5, event.scrollVertical);
            clickWheel(event.scrollHorizontal > 0 ? 6 : 7, event.scrollHorizontal);
        } else if (event.type == kCGEventKeyDown || event.type == kCGEventKeyUp) {
            postKey(event);
        }
        // Xlib buffers requests; without the flush the input could wait there until some later
        // call on this connection.
        XFlush(_display);
    }

    std::unique_ptr<IEventTap> createListenOnlyTap(std::uint64_t /*mask*/, TapCallback callback) override;

    CGPoint mouseLocation() const override {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_connection->lost()) {
            return {};
        }
        // X counts y down from the top, while the result counts up from the bottom: on a screen
        // 1080 high, an X position of 100 becomes 980. XTap::run turns it back.
        const Pointer pointer = queryPointer();
        return {static_cast<double>(pointer.x),
                DisplayHeight(_display, DefaultScreen(_display)) - static_cast<double>(pointer.y)};
    }

    double mainDisplayHeight() const override {
        std::lock_guard<std::mutex> lock(_mutex);
        // The screen's size is kept by the connection: it reads no reply.
        return DisplayHeight(_display, DefaultScreen(_display));
    }

    std::unique_ptr<ILocalKeyboardWatch> watchLocalKeyboard(KeyValueCallback callback) override;

    std::uint32_t currentKeyModifiers() const override {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_connection->lost()) {
            return 0;
        }
        // The mask also carries the pointer's buttons, so each modifier is tested by its own bit.
        // Mod1 and Mod4 are by convention Alt and Super, the keys keysymOfMacKey gives for codes
        // 58 and 55.
        const unsigned mask = queryPointer().mask;
        std::uint32_t modifiers = 0;
        modifiers |= (mask & ShiftMask) != 0 ? shiftKey : 0;
        modifiers |= (mask & LockMask) != 0 ? alphaLock : 0;
        modifiers |= (mask & ControlMask) != 0 ? controlKey : 0;
        modifiers |= (mask & Mod1Mask) != 0 ? optionKey : 0;
        modifiers |= (mask & Mod4Mask) != 0 ? cmdKey : 0;
        return modifiers;
    }

    // The HID system's Caps Lock is the display's locked Caps Lock modifier.
    HidOpenResult openHidSystem() override;

    bool postKeyboardEvent(std::uint16_t keyCode, bool down) override {
        InputEvent event;
        event.type = down ? kCGEventKeyDown : kCGEventKeyUp;
        event.keyCode = keyCode;
        // Goes to postKey directly, since post would take the same non-recursive mutex again and
        // reports no result.
        std::lock_guard<std::mutex> lock(_mutex);
        if (_connection->lost()) {
            return false;
        }
        const bool posted = postKey(event);
        XFlush(_display);
        return posted;
    }

    bool capsLockState() const {
        std::lock_guard<std::mutex> lock(_mutex);
        XkbStateRec state{};
        if (_connection->lost() || XkbGetState(_display, XkbUseCoreKbd, &state) != Success) {
            return false;
        }
        // Looks at the locked modifiers alone, so a Caps Lock that is merely held down does not
        // count as on.
        return (state.locked_mods & LockMask) != 0;
    }

    bool setCapsLockState(bool on) {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_connection->lost()) {
            return false;
        }
        // The first LockMask names the modifier to change and the last argument its new value, so
        // other locks such as Num Lock stay as they are.
        const bool sent = XkbLockModifiers(_display, XkbUseCoreKbd, LockMask, on ? LockMask : 0) != False;
        // The server has handled the change before this returns, so a state read afterwards sees
        // it.
        XSync(_display, False);
        return sent;
    }

    const std::string& name() const { return _name; }
    int xtestPointer() const { return _xtestPointer; }
    int xtestKeyboard() const { return _xtestKeyboard; }
    std::int64_t tag() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _tag;
    }

private:
    struct Pointer {
        int x = 0;
        int y = 0;
        unsigned mask = 0;
    };
    // The cursor on the root window and the held modifiers (under the lock).
    Pointer queryPointer() const {
        Pointer pointer;
        ::Window root = 0;
        ::Window child = 0;
        int windowX = 0;
        int windowY = 0;
        XQueryPointer(_display, DefaultRootWindow(_display), &root, &child, &pointer.x, &pointer.y, &windowX, &windowY,
                      &pointer.mask);
        return pointer;
    }

    void clickWheel(unsigned button, std::int32_t lines) {
        // The direction is already in the button number, so only the size matters here: -2
        // vertical lines are two clicks of button 5, and 0 sends nothing.
        const std::int32_t count = lines < 0 ? -lines : lines;
        for (std::int32_t i = 0; i < count; ++i) {
            XTestFakeButtonEvent(_display, button, True, CurrentTime);
            XTestFakeButtonEvent(_display, button, False, CurrentTime);
        }
    }

    // False when no key of the display can type it or the server refused.
    bool postKey(const InputEvent& event) {
        const bool down = event.type == kCGEventKeyDown;
        KeySym keysym = NoSymbol;
        if (!event.unicode.empty()) {
            const std::uint32_t code = firstCodePoint(event.unicode);
            // Below 0x100 the keysym equals the character; above, X marks it with 0x01000000, so
            // U+20AC becomes 0x010020AC. A zero character equals NoSymbol and is refused below.
            keysym = code < 0x100 ? code : (0x01000000 | code);
        } else {
            keysym = keysymOfMacKey(event.keyCode);
        }
        if (keysym == NoSymbol) {
            return false;
        }
        KeyCode keycode = XKeysymToKeycode(_display, keysym);
        // A symbol may sit only on a key's shifted level: "A" is found on the key whose plain
        // symbol is "a", and pressing that would type "a". Text therefore needs the symbol at
        // level 0, or the spare key. Key codes skip this test, as held modifiers should act on
        // them.
        if (keycode == 0 || (!event.unicode.empty() && XkbKeycodeToKeysym(_display, keycode, 0, 0) != keysym)) {
            keycode = bindSpareKey(keysym);
        }
        return keycode != 0 && XTestFakeKeyEvent(_display, keycode, down ? True : False, CurrentTime) != 0;
    }

    // A key code without symbols, bound to the keysym as its only symbol, so
    // that a character no key types can be typed unshifted.
    KeyCode bindSpareKey(KeySym keysym) {
        int low = 0;
        int high = 0;
        XDisplayKeycodes(_display, &low, &high);
        // The search runs until a free key code is found, which is then kept for the life of the
        // object.
        if (_spare == 0) {
            int perCode = 0;
            KeySym* map = XGetKeyboardMapping(_display, static_cast<KeyCode>(low), high - low + 1, &perCode);
            if (map == nullptr) {
                return 0;
            }
            for (int code = high; code >= low && _spare == 0; --code) {
                bool empty = true;
                for (int i = 0; i < perCode; ++i) {
                    // The map is a flat array with perCode entries for each code, starting at low:
                    // with low 8 and 7 per code, code 10 begins at index 14.
                    empty = empty && map[(code - low) * perCode + i] == NoSymbol;
                }
                if (empty) {
                    _spare = static_cast<KeyCode>(code);
                }
            }
            XFree(map);
        }
        if (_spare == 0) {
            return 0;
        }
        // The release of a character finds its press's binding still in place and changes nothing.
        // Changing the mapping is costlier than a key event, because the server announces it to
        // its clients.
        if (_spareSymbol != keysym) {
            // Both levels get the same symbol, so a held Shift does not alter the character.
            KeySym symbols[2] = {keysym, keysym};
            XChangeKeyboardMapping(_display, _spare, 2, symbols, 1);
            // The new mapping must be in force at the server before the key event that depends on
            // it.
            XSync(_display, False);
            _spareSymbol = keysym;
        }
        return _spare;
    }

    const std::string _name;
    mutable std::mutex _mutex;
    const std::unique_ptr<XConnection> _connection;
    ::Display* const _display;
    int _xtestPointer = -1;
    int _xtestKeyboard = -1;
    std::int64_t _tag = 0;
    KeyCode _spare = 0;
    KeySym _spareSymbol = NoSymbol;
};

class XTap final : public IEventTap {
public:
    // Keeps a reference to the devices, which must outlive the tap.
    XTap(XTestInputDevices& devices, IInputDevices::TapCallback callback)
        : _devices(devices), _events(devices.name(), {XI_RawMotion}, &_opcode), _callback(std::move(callback)) {}
    bool ok() const { return _events.ok(); }

    bool run(std::uint32_t milliseconds) override {
        _events.run(milliseconds, [&](int type, int source) {
            if (type != XI_RawMotion) {
                return;
            }
            InputEvent event;
            event.type = kCGEventMouseMoved;
            // A raw motion event carries device movement, not a screen position, so the cursor is
            // asked for over the devices' connection. The lock is released again before the
            // callback runs, which may therefore post events itself.
            const CGPoint location = _devices.mouseLocation();
            event.location = {location.x, _devices.mainDisplayHeight() - location.y};
            event.sourceUserData = source == _devices.xtestPointer() ? _devices.tag() : 0;
            _callback(event);
        });
        return true;
    }
    void wake() override { _events.wake(); }

private:
    XTestInputDevices& _devices;
    // Must stay declared before _events, whose constructor writes to it; in the other order the
    // initial 0 would overwrite the result.
    int _opcode = 0;
    RawEvents _events;
    const IInputDevices::TapCallback _callback;
};

// The local keyboards' keys, on a thread of its own; keys that XTest made
// are the system's and left out.
class XKeyboardWatch final : public ILocalKeyboardWatch {
public:
    // Takes the device id by value, so the running thread does not use the devices object.
    XKeyboardWatch(XTestInputDevices& devices, IInputDevices::KeyValueCallback callback)
        : _events(devices.name(), {XI_RawKeyPress, XI_RawKeyRelease}, &_opcode),
          _xtestKeyboard(devices.xtestKeyboard()),
          _callback(std::move(callback)) {
        if (_events.ok()) {
            _thread = std::thread([this] {
                while (!_stop) {
                    // The callback runs on this thread, with true for a press and false for a
                    // release. The one-second limit only bounds a single wait; the loop starts the
                    // next until _stop is set.
                    _events.run(1000, [&](int type, int source) {
                        if (source != _xtestKeyboard) {
                            _callback(type == XI_RawKeyPress);
                        }
                    });
                }
            });
        }
    }
    ~XKeyboardWatch() override {
        // Set before the wake-up, so the thread finds it when run() returns; the other way round
        // it could begin another wait. The join then ensures that no callback runs after
        // destruction, so the callback must not destroy the watch.
        _stop = true;
        _events.wake();
        if (_thread.joinable()) {
            _thread.join();
        }
    }
    bool ok() const { return _events.ok(); }

private:
    int _opcode = 0;
    RawEvents _events;
    const int _xtestKeyboard;
    const IInputDevices::KeyValueCallback _callback;
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

// The mask is not consulted: a tap reports mouse moves alone, whatever was asked for.
std::unique_ptr<IEventTap> XTestInputDevices::createListenOnlyTap(std::uint64_t /*mask*/, TapCallback callback) {
    auto tap = std::make_unique<XTap>(*this, std::move(callback));
    if (!tap->ok()) {
        return nullptr;
    }
    return tap;
}

// The display's Caps Lock lock; it must not outlive the devices.
class XHidConnection final : public IHidConnection {
public:
    explicit XHidConnection(XTestInputDevices& devices) : _devices(devices) {}

    // The optional holds a value in every case; a lost connection or failed query reads as false.
    std::optional<bool> capsLockState() const override { return _devices.capsLockState(); }
    bool setCapsLockState(bool on) override { return _devices.setCapsLockState(on); }

private:
    XTestInputDevices& _devices;
};

HidOpenResult XTestInputDevices::openHidSystem() {
    HidOpenResult result;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        int opcode = 0;
        int event = 0;
        int error = 0;
        int major = XkbMajorVersion;
        int minor = XkbMinorVersion;
        // The version numbers go in as the ones compiled against and come back as the server's. A
        // lost connection skips the query, leaving the error at 0.
        if (_connection->lost() || !XkbQueryExtension(_display, &opcode, &event, &error, &major, &minor)) {
            // A display without the keyboard extension has no lock state.
            result.failedStep = HidOpenStep::OpenService;
            result.error = error;
            return result;
        }
    }
    result.connection = std::make_unique<XHidConnection>(*this);
    return result;
}

std::unique_ptr<ILocalKeyboardWatch> XTestInputDevices::watchLocalKeyboard(KeyValueCallback callback) {
    auto watch = std::make_unique<XKeyboardWatch>(*this, std::move(callback));
    if (!watch->ok()) {
        return nullptr;
    }
    return watch;
}

}  // namespace

std::shared_ptr<IInputDevices> openXTestInputDevices(const std::string& name, std::string* problem) {
    // Fills in the reason if the caller wants one; on success the string is left untouched.
    const auto refuse = [&](const std::string& why) -> std::shared_ptr<IInputDevices> {
        if (problem != nullptr) {
            *problem = why;
        }
        return nullptr;
    };
    auto connection = XConnection::open(name);
    if (!connection) {
        return refuse("cannot open the X display " + name);
    }
    ::Display* display = connection->display();
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
        return refuse("the X display " + name + " has no XTest");
    }
    int opcode = 0;
    // Asks for XInput 2.0, the first version with raw events; the call overwrites both numbers
    // with what the server supports.
    int xiMajor = 2;
    int xiMinor = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error) ||
        XIQueryVersion(display, &xiMajor, &xiMinor) != Success) {
        return refuse("the X display " + name + " has no XInput 2");
    }
    return std::make_shared<XTestInputDevices>(name, std::move(connection));
}

}  // namespace macos
