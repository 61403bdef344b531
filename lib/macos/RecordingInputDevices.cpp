/*
 * Simulates input devices in memory. Posting records an event, updates the held buttons, keys and
 * cursor, and queues the event on the taps whose mask takes it; the thread inside a tap's run()
 * then calls the callback. One mutex guards the devices' state and the taps' queues, and it is
 * released around tap and keyboard callbacks so that they can call back into the devices. Taps,
 * watches and HID connections refer to the devices by plain reference and must be gone before
 * them. The process-wide instance at the end has a mutex of its own.
 */
#include "macos/RecordingInputDevices.h"

#include <algorithm>
#include <deque>
#include <utility>

namespace macos {

// The devices list each tap by raw pointer from its creation until its destructor removes it. The
// queue, the count and the wake flag are guarded by the devices' mutex, not by one of the tap's
// own.
class RecordingInputDevices::Tap : public IEventTap {
public:
    Tap(RecordingInputDevices& devices, std::uint64_t mask, TapCallback callback)
        : _devices(devices), _mask(mask), _callback(std::move(callback)) {}
    // Takes the devices' lock, so a tap must not be destroyed by code that already holds it.
    ~Tap() override { _devices.forgetTap(this); }

    bool run(std::uint32_t milliseconds) override {
        // The deadline is fixed once, so arriving events do not restart the wait. Events already
        // queued when it passes are still delivered before the run ends.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        std::unique_lock<std::mutex> lock(_devices._mutex);
        for (;;) {
            _ready.wait_until(lock, deadline, [&] { return !_queue.empty() || _woken; });
            // A wake goes before queued events, which stay for the next run. The flag is kept
            // until a run consumes it, so a wake sent between runs ends the next one at once, and
            // several wakes before that count as one.
            if (_woken) {
                _woken = false;
                return true;
            }
            if (_queue.empty()) {
                return true;
            }
            const InputEvent event = std::move(_queue.front());
            _queue.pop_front();
            // The callback may post events or query the devices, which would deadlock if this
            // thread still held the non-recursive mutex.
            lock.unlock();
            _callback(event);
            lock.lock();
            // Counted only after the callback has returned, since deliver() compares this count
            // with its targets.
            ++_delivered;
            _devices._changed.notify_all();
        }
    }

    void wake() override {
        std::lock_guard<std::mutex> lock(_devices._mutex);
        _woken = true;
        _ready.notify_all();
    }

    // Under the devices' lock: queues the event when the mask takes it and
    // answers the count the tap reaches once it has delivered it.
    bool enqueue(const InputEvent& event, std::uint64_t* target) {
        // Each type has one bit in the mask: type 5 passes when bit 5, value 32, is set. The range
        // check comes first because shifting a 64-bit value by 64 or more is undefined.
        if (event.type >= 64 || (_mask & (std::uint64_t{1} << event.type)) == 0) {
            return false;
        }
        _queue.push_back(event);
        *target = _delivered + _queue.size();
        _ready.notify_all();
        return true;
    }
    std::uint64_t delivered() const { return _delivered; }

private:
    RecordingInputDevices& _devices;
    const std::uint64_t _mask;
    const TapCallback _callback;
    // Waits with the devices' mutex, and signals only this tap's queue and wake flag. Progress
    // that others wait for goes through the devices' _changed.
    std::condition_variable _ready;
    std::deque<InputEvent> _queue;
    std::uint64_t _delivered = 0;
    bool _woken = false;
};

// Keeps a callback registered for localKey() for as long as the watch lives.
class RecordingInputDevices::KeyboardWatch : public ILocalKeyboardWatch {
public:
    KeyboardWatch(RecordingInputDevices& devices, KeyValueCallback callback)
        : _devices(devices), callback(std::move(callback)) {}
    ~KeyboardWatch() override { _devices.forgetWatch(this); }

private:
    RecordingInputDevices& _devices;

public:
    const KeyValueCallback callback;
};

RecordingInputDevices::RecordingInputDevices(double width, double height) : _width(width), _height(height) {}

RecordingInputDevices::~RecordingInputDevices() = default;

void RecordingInputDevices::post(const InputEvent& event, EventTapLocation location) {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // The event is recorded as it was given; clamping below affects only the cursor.
        _posted.push_back({event, location});
        switch (event.type) {
        case kCGEventLeftMouseDown:
        case kCGEventRightMouseDown:
        case kCGEventOtherMouseDown:
            // A set makes a repeated press harmless, and a release without a press changes
            // nothing.
            _buttons.insert(event.button);
            break;
        case kCGEventLeftMouseUp:
        case kCGEventRightMouseUp:
        case kCGEventOtherMouseUp:
            _buttons.erase(event.button);
            break;
        case kCGEventKeyDown:
            _keys.insert(event.keyCode);
            break;
        case kCGEventKeyUp:
            _keys.erase(event.keyCode);
            break;
        default:
            break;
        }
        // On the default 1920 by 1080 display the cursor stays within 0 to 1919 and 0 to 1079.
        // Other events leave it where it is.
        if (isMouseEventType(event.type)) {
            // The window server keeps the cursor on the displays.
            _cursor.x = std::clamp(event.location.x, 0.0, _width - 1);
            _cursor.y = std::clamp(event.location.y, 0.0, _height - 1);
        }
        _changed.notify_all();
    }
    // Called after the block has released the mutex, because deliver() locks it again. It does not
    // wait: a tap callback may post, and waiting for its own tap would never end.
    deliver(event, false);
}

void RecordingInputDevices::deliver(const InputEvent& event, bool waitForDelivery) {
    std::unique_lock<std::mutex> lock(_mutex);
    std::vector<std::pair<Tap*, std::uint64_t>> targets;
    for (Tap* tap : _taps) {
        std::uint64_t target = 0;
        // Taps whose mask refuses the event get no target and are not waited for.
        if (tap->enqueue(event, &target)) {
            targets.emplace_back(tap, target);
        }
    }
    if (!waitForDelivery) {
        return;
    }
    // The wait releases the lock, which the taps need to make progress. It has no timeout, so a
    // tap with a target that nobody runs holds it up until that tap is run or destroyed.
    _changed.wait(lock, [&] {
        return std::all_of(targets.begin(), targets.end(), [&](const auto& target) {
            // The tap may have been destroyed during the wait, so its pointer is looked up in the
            // list before it is used.
            const bool running = std::find(_taps.begin(), _taps.end(), target.first) != _taps.end();
            return !running || target.first->delivered() >= target.second;
        });
    });
}

std::unique_ptr<IEventTap> RecordingInputDevices::createListenOnlyTap(std::uint64_t mask, TapCallback callback) {
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_tapPermitted) {
        return nullptr;
    }
    auto tap = std::make_unique<Tap>(*this, mask, std::move(callback));
    // From here on events are queued for the tap, even before its first run().
    _taps.push_back(tap.get());
    _changed.notify_all();
    return tap;
}

void RecordingInputDevices::forgetTap(Tap* tap) {
    std::lock_guard<std::mutex> lock(_mutex);
    _taps.erase(std::remove(_taps.begin(), _taps.end(), tap), _taps.end());
    // Lets a waiting deliver() notice that this tap is gone and stop waiting for it.
    _changed.notify_all();
}

CGPoint RecordingInputDevices::mouseLocation() const {
    std::lock_guard<std::mutex> lock(_mutex);
    // Answers with the origin at the bottom left, whereas the cursor is kept from the top left: at
    // height 1080, a cursor y of 100 becomes 980.
    return {_cursor.x, _height - _cursor.y};
}

// Needs no lock, as the height is constant.
double RecordingInputDevices::mainDisplayHeight() const { return _height; }

std::unique_ptr<ILocalKeyboardWatch> RecordingInputDevices::watchLocalKeyboard(KeyValueCallback callback) {
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_watchAvailable) {
        return nullptr;
    }
    auto watch = std::make_unique<KeyboardWatch>(*this, std::move(callback));
    _watches.push_back(watch.get());
    return watch;
}

void RecordingInputDevices::forgetWatch(KeyboardWatch* watch) {
    std::lock_guard<std::mutex> lock(_mutex);
    _watches.erase(std::remove(_watches.begin(), _watches.end(), watch), _watches.end());
}

// Built from the keys held by posted events plus the Caps Lock state. With 55 and 56 held it
// answers cmdKey and shiftKey combined; 54 and 55 share one bit, while the other right-hand keys
// have their own.
std::uint32_t RecordingInputDevices::currentKeyModifiers() const {
    std::lock_guard<std::mutex> lock(_mutex);
    // Mac key codes of the modifier keys.
    static const std::pair<std::uint16_t, std::uint32_t> kModifierKeys[] = {
        {55, cmdKey},         {54, cmdKey},         {56, shiftKey},      {60, rightShiftKey},
        {58, optionKey},      {61, rightOptionKey}, {59, controlKey},    {62, rightControlKey},
    };
    std::uint32_t modifiers = _capsLock ? alphaLock : 0;
    for (const auto& [key, bit] : kModifierKeys) {
        if (_keys.count(key) != 0) {
            modifiers |= bit;
        }
    }
    return modifiers;
}

// Reads and sets the devices' Caps Lock state while its calls work; it
// must not outlive the devices.
class RecordingInputDevices::HidConnection : public IHidConnection {
public:
    explicit HidConnection(RecordingInputDevices& devices) : _devices(devices) {}

    std::optional<bool> capsLockState() const override {
        std::lock_guard<std::mutex> lock(_devices._mutex);
        // Checked on each call, so failHidLockState() also affects connections that are already
        // open.
        if (_devices._hidLockStateFails) {
            return std::nullopt;
        }
        return _devices._capsLock;
    }
    bool setCapsLockState(bool on) override {
        std::lock_guard<std::mutex> lock(_devices._mutex);
        if (_devices._hidLockStateFails) {
            return false;
        }
        _devices._capsLock = on;
        _devices._changed.notify_all();
        return true;
    }

private:
    RecordingInputDevices& _devices;
};

HidOpenResult RecordingInputDevices::openHidSystem() {
    std::lock_guard<std::mutex> lock(_mutex);
    // Failed attempts count too.
    ++_hidOpens;
    HidOpenResult result;
    if (_hidOpenFailure) {
        result.failedStep = *_hidOpenFailure;
        result.error = _hidOpenError;
        return result;
    }
    result.connection = std::make_unique<HidConnection>(*this);
    return result;
}

void RecordingInputDevices::failHidOpen(std::optional<HidOpenStep> step, int error) {
    std::lock_guard<std::mutex> lock(_mutex);
    // An empty step makes later opens succeed again.
    _hidOpenFailure = step;
    _hidOpenError = error;
}

void RecordingInputDevices::failHidLockState(bool fail) {
    std::lock_guard<std::mutex> lock(_mutex);
    _hidLockStateFails = fail;
}

int RecordingInputDevices::hidOpens() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _hidOpens;
}

bool RecordingInputDevices::postKeyboardEvent(std::uint16_t keyCode, bool down) {
    {
        // The lock is held only for this check, because post() takes it again.
        std::lock_guard<std::mutex> lock(_mutex);
        if (_keyboardPostingFails) {
            return false;
        }
    }
    InputEvent event;
    event.type = down ? kCGEventKeyDown : kCGEventKeyUp;
    event.keyCode = keyCode;
    // Going through post() means the key is recorded, counts as held and reaches the taps like any
    // other posted event.
    post(event, EventTapLocation::Hid);
    return true;
}

void RecordingInputDevices::failKeyboardPosting(bool fail) {
    std::lock_guard<std::mutex> lock(_mutex);
    _keyboardPostingFails = fail;
}

bool RecordingInputDevices::capsLockState() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _capsLock;
}

// Changes the state alone: no key event is recorded or sent to the taps.
void RecordingInputDevices::setCapsLockState(bool on) {
    std::lock_guard<std::mutex> lock(_mutex);
    _capsLock = on;
    _changed.notify_all();
}

std::vector<RecordingInputDevices::Posted> RecordingInputDevices::posted() const {
    // Returns a copy, so the caller can examine it while other threads go on posting.
    std::lock_guard<std::mutex> lock(_mutex);
    return _posted;
}

void RecordingInputDevices::clearPosted() {
    std::lock_guard<std::mutex> lock(_mutex);
    _posted.clear();
}

bool RecordingInputDevices::waitUntil(const std::function<bool(const std::vector<Posted>&)>& predicate,
                                      std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(_mutex);
    // The predicate is tried before the first wait and again at the timeout, whose answer is
    // returned. It runs under the lock, so it must look only at the events it is given and not
    // call locking methods of the devices.
    return _changed.wait_for(lock, timeout, [&] { return predicate(_posted); });
}

CGPoint RecordingInputDevices::cursor() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _cursor;
}

std::set<std::uint32_t> RecordingInputDevices::buttonsHeld() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _buttons;
}

std::set<std::uint16_t> RecordingInputDevices::keysHeld() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _keys;
}

// Must not be called from the callback of a tap that takes mouse moves, as it would wait for
// itself. The move is not added to the posted events.
void RecordingInputDevices::moveLocally(double x, double y) {
    InputEvent event;
    event.type = kCGEventMouseMoved;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _cursor.x = std::clamp(x, 0.0, _width - 1);
        _cursor.y = std::clamp(y, 0.0, _height - 1);
        // The taps see the clamped position: x of -5 arrives as 0, and 5000 as 1919 on the default
        // display.
        event.location = _cursor;
    }
    deliver(event, true);
}

void RecordingInputDevices::localKey(bool down) {
    // The callbacks are copied under the lock and called without it, on the caller's thread, so
    // one may use the devices or drop its watch.
    std::vector<KeyValueCallback> callbacks;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        for (const KeyboardWatch* watch : _watches) {
            callbacks.push_back(watch->callback);
        }
    }
    for (const auto& callback : callbacks) {
        callback(down);
    }
}

void RecordingInputDevices::setTapPermitted(bool permitted) {
    // Affects later requests only; existing taps keep working.
    std::lock_guard<std::mutex> lock(_mutex);
    _tapPermitted = permitted;
}

void RecordingInputDevices::setKeyboardWatchAvailable(bool available) {
    std::lock_guard<std::mutex> lock(_mutex);
    _watchAvailable = available;
}

std::size_t RecordingInputDevices::tapCount() const {
    std::lock_guard<std::mutex> lock(_mutex);
    // Counts taps that exist, whether or not a thread is inside their run().
    return _taps.size();
}

namespace {

// Created on first use, so it is ready even when another file's static initialisation asks for the
// devices.
std::mutex& devicesMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<IInputDevices>& installedDevices() {
    static std::shared_ptr<IInputDevices> devices;
    return devices;
}

}  // namespace

std::shared_ptr<IInputDevices> inputDevices() {
    std::lock_guard<std::mutex> lock(devicesMutex());
    auto& devices = installedDevices();
    // The check and the creation share one lock, so threads that ask first at the same moment get
    // the same devices.
    if (!devices) {
        devices = std::make_shared<RecordingInputDevices>();
    }
    return devices;
}

void useInputDevices(std::shared_ptr<IInputDevices> devices) {
    std::lock_guard<std::mutex> lock(devicesMutex());
    // Passing nullptr makes the next inputDevices() create fresh recording devices. Callers that
    // hold the previous ones keep them alive.
    installedDevices() = std::move(devices);
}

}  // namespace macos
