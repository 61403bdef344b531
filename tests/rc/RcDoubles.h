/*
 * Stands in for the parts an RCApplication builds and for the service it reports to, and writes
 * down what they are asked to do. PartsDoubles::parts() returns factories that give each double to
 * the application and keep plain pointers to the capturer and the applier, so a test can script a
 * double before it is made and look at it while it lives. Calls are kept as short texts such as
 * "selectMonitor(1)", arguments included, and compared as text. The struct has to outlive the
 * application and stay at one address, because the factories capture its pointer and the UI double
 * writes into its uiCalls.
 */
#pragma once

// Recording doubles of the remote-control application's parts and of the
// service it talks to.
#include "common/application/IApplicationMessageHandler.h"
#include "interprocess/IpcMessage.h"
#include "rc/RcParts.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace rctest {

namespace ipcmessages = interprocess::ipcmessages;

// The attended service as the component sees it: keeps every message.
class RecordingService final : public common::IApplicationMessageHandler {
public:
    // Kept as raw text and parsed only on request, so even a text that doesn't parse can be seen
    // through texts().
    void processMessage(const std::string& message) override {
        std::lock_guard<std::mutex> lock(_mutex);
        _texts.push_back(message);
    }

    std::vector<std::string> texts() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _texts;
    }
    // The messages of one type, in order.
    template <typename T>
    std::vector<T> messages() const {
        std::vector<T> found;
        // texts() hands over a copy and lets go of the mutex, so parsing doesn't hold up a thread
        // that is sending. Texts that don't parse or hold another type are passed over without a
        // word, so an empty result can mean either.
        for (const auto& text : texts()) {
            const auto parsed = interprocess::IpcMessage::FromString(text);
            if (parsed && std::holds_alternative<T>(parsed->message)) {
                found.push_back(std::get<T>(parsed->message));
            }
        }
        return found;
    }
    template <typename T>
    std::size_t count() const {
        return messages<T>().size();
    }
    // Lets a test look only at what arrives from here on.
    void clear() {
        std::lock_guard<std::mutex> lock(_mutex);
        _texts.clear();
    }

private:
    mutable std::mutex _mutex;
    std::vector<std::string> _texts;
};

// The calls a double was given, in order, from any thread.
class CallRecord {
public:
    std::vector<std::string> calls() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _calls;
    }
    // The whole text has to match: countOf("resume") does not count "resume(reset)".
    std::size_t countOf(const std::string& call) const {
        // calls() takes the lock itself, and a std::mutex can't be locked twice by one thread, so
        // none is held here.
        const auto all = calls();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), call));
    }

protected:
    void record(const std::string& call) {
        std::lock_guard<std::mutex> lock(_mutex);
        _calls.push_back(call);
    }

private:
    mutable std::mutex _mutex;
    std::vector<std::string> _calls;
};

// A capturer of scripted displays: the monitors and what is captured, the
// selections it takes; it records every call.
class FakeScreenCapturer final : public rc::IScreenCapturer, public CallRecord {
public:
    // Only whether a sink came is noted. The pointer isn't kept, so this double delivers no
    // frames.
    void OnVideoFrameSinkChange(zqxmedialib::IVideoFrameSink* sink) override {
        record(sink != nullptr ? "OnVideoFrameSinkChange(set)" : "OnVideoFrameSinkChange(null)");
    }
    ResultCode init() override { return ResultCode::Success; }
    // These are the scripted rects whatever is selected: selectMonitor() doesn't change them, so a
    // test that needs others sets rects itself.
    std::vector<common::shapes::Rect> getCurrentMonitorRects() const override { return rects; }
    rc::MonitorInfo getMonitorInfo() const override { return monitors; }
    // An unknown id is recorded too, but refused, and the selection stays as it was. With the
    // entries of twoDisplays(), ids 0 to 2 succeed and 3 fails.
    bool selectMonitor(unsigned int id) override {
        record("selectMonitor(" + std::to_string(id) + ")");
        const bool known = std::any_of(monitors.monitors().begin(), monitors.monitors().end(),
                                       [id](const rc::Monitor& monitor) { return monitor.id == id; });
        if (known) {
            monitors.setSelectedMonitorId(id);
        }
        return known;
    }
    // The text holds the number of windows, not their ids: two windows give
    // "hideWindowsFromCapture(2)".
    void hideWindowsFromCapture(const std::vector<std::uint64_t>& windowIds) override {
        record("hideWindowsFromCapture(" + std::to_string(windowIds.size()) + ")");
    }
    bool startCapturing() override {
        record("startCapturing");
        return true;
    }
    bool stopCapturing() override {
        record("stopCapturing");
        return true;
    }
    void pauseCapturing() override { record("pauseCapturing"); }

    rc::MonitorInfo monitors;
    std::vector<common::shapes::Rect> rects;
};

class RecordingInputApplier final : public rc::IUserInputApplier, public CallRecord {
public:
    bool init(OSType local, OSType remote) override {
        record("init(" + std::to_string(static_cast<int>(local)) + ", " + std::to_string(static_cast<int>(remote)) +
               ")");
        // The two flags are separate so that a test can have an applier whose init() returns true
        // while isRunning() stays false.
        running = initSucceeds && keepsRunning;
        return initSucceeds;
    }
    void deInit() override {
        record("deInit");
        running = false;
    }
    bool isRunning() const override { return running; }
    // Stays false even after pause(), which is only recorded.
    bool isRcPaused() const override { return false; }
    void setScreenRect(const common::shapes::Rect& rect) override {
        record("setScreenRect(" + std::to_string(rect.left) + "," + std::to_string(rect.top) + "," +
               std::to_string(rect.right) + "," + std::to_string(rect.bottom) + ")");
    }
    // The request goes back to the delegate within this same call, so the application's handler
    // has run by the time it returns. Without a delegate the call is just recorded.
    bool applyCtrlAltDel() override {
        record("applyCtrlAltDel");
        if (auto* delegate = getDelegate()) {
            delegate->onUserInputApplierRequestCtrlAltDel();
        }
        return true;
    }
    bool applyPasteEvent() override {
        record("applyPasteEvent");
        return true;
    }
    // Keeps the payload type as a number, so a message made with consoleText(7) shows up as
    // "onDataChannelMessage(7)". The message must not be null.
    void onDataChannelMessage(const rc::datachannel::ConsoleMessage* message) override {
        record("onDataChannelMessage(" + std::to_string(static_cast<int>(message->payload_type())) + ")");
    }
    void pause() override { record("pause"); }
    void resume(bool reset) override { record(reset ? "resume(reset)" : "resume"); }

    bool initSucceeds = true;
    bool keepsRunning = true;
    // Atomic so that isRunning() can be asked on another thread than the one in init() or
    // deInit(). The two flags above are plain because the factory sets them before handing the
    // applier over.
    std::atomic<bool> running{false};
};

// Runs the posted work at once, recording it.
class RecordingUiController final : public rc::IUIController {
public:
    // The list belongs to PartsDoubles, so it can still be read after the controller has gone. It
    // has no lock, unlike CallRecord, so the calls must not overlap.
    explicit RecordingUiController(std::vector<std::string>& calls) : _calls(calls) {}

    bool init(unsigned int width, unsigned int startColor, unsigned int endColor) override {
        _calls.push_back("init(" + std::to_string(width) + ", " + std::to_string(startColor) + ", " +
                         std::to_string(endColor) + ")");
        return initSucceeds;
    }
    void postDrawRects(const std::vector<common::shapes::Rect>& rects) override {
        _calls.push_back("postDrawRects(" + std::to_string(rects.size()) + ")");
    }
    void postShowAllFrame() override { _calls.push_back("postShowAllFrame"); }
    void postHideAllFrame() override { _calls.push_back("postHideAllFrame"); }
    // The three setters and postClose() leave no trace, so uiCalls holds only init, draws, shows
    // and hides.
    void postSetWidth(unsigned int /*width*/) override {}
    void postSetStartColor(unsigned int /*argb*/) override {}
    void postSetEndColor(unsigned int /*argb*/) override {}
    void postClose() override {}

    bool initSucceeds = true;

private:
    std::vector<std::string>& _calls;
};

// The parts of one application under test: doubles made by its factories,
// reachable by the test while the application owns them.
struct PartsDoubles {
    // Results the capturer factory gives, one per creation; once they run
    // out, capturers are made.
    std::deque<rc::IScreenCapturer::ResultCode> failures;
    // What each new capturer shows.
    rc::MonitorInfo monitors;
    std::vector<common::shapes::Rect> rects;
    // Counts successes only, while capturerAttempts counts failures as well: with two results in
    // failures, three creations give 1 made and 3 attempts.
    int capturersMade = 0;
    int capturerAttempts = 0;
    bool uiInitSucceeds = true;
    bool applierInitSucceeds = true;
    bool applierKeepsRunning = true;
    int crashes = 0;

    // Owned by the application, so valid only while it keeps the capturer. It is null until the
    // first one is made and again after a failed attempt.
    FakeScreenCapturer* capturer = nullptr;
    RecordingInputApplier* applier = nullptr;
    std::vector<std::string> uiCalls;

    rc::RcParts parts() {
        rc::RcParts made;
        // The task queue passed in is not kept and is gone once the call is over; the fixture's
        // keepTicking queue is there so that the scheduler doesn't lose its last one.
        made.makeUiController = [this](std::unique_ptr<common::ITaskQueue>, common::IApplication&) {
            auto controller = std::make_unique<RecordingUiController>(uiCalls);
            controller->initSucceeds = uiInitSucceeds;
            return controller;
        };
        made.makeInputApplier = [this](std::unique_ptr<common::ITaskQueue>) {
            auto made = std::make_unique<RecordingInputApplier>();
            made->initSucceeds = applierInitSucceeds;
            made->keepsRunning = applierKeepsRunning;
            applier = made.get();
            return made;
        };
        made.makeScreenCapturer = [this](const common::IParams&,
                                         std::function<void(rc::IScreenCapturer::ResultCode)>&& onFailure,
                                         common::metrics::IMetricsCollector*) -> std::unique_ptr<rc::IScreenCapturer> {
            ++capturerAttempts;
            // Cleared before the outcome is known, so that a failed attempt doesn't leave a
            // pointer to an earlier capturer.
            capturer = nullptr;
            if (!failures.empty()) {
                const auto result = failures.front();
                // Taken off before onFailure() runs, so a handler that tries again at once gets
                // the next result and not this one.
                failures.pop_front();
                onFailure(result);
                return nullptr;
            }
            auto made = std::make_unique<FakeScreenCapturer>();
            // A copy: later changes to the struct's monitors reach only the next capturer. To
            // change the current one, go through capturer->monitors.
            made->monitors = monitors;
            made->rects = rects;
            capturer = made.get();
            ++capturersMade;
            return made;
        };
        // Only counts and returns, so the code after the crash call goes on running in a test.
        made.crash = [this] { ++crashes; };
        return made;
    }
};

// Two displays side by side and the all-displays entry; the first is
// captured.
inline void twoDisplays(PartsDoubles& doubles) {
    // Starts from an empty list, so calling this again doesn't add the entries twice.
    doubles.monitors = rc::MonitorInfo();
    doubles.monitors.addMonitorInfo(rc::Monitor(0, "Main", {0, 0, 1920, 1080}, true, false));
    doubles.monitors.addMonitorInfo(rc::Monitor(1, "Side", {1920, 0, 3200, 1024}, false, false));
    // Rects are left, top, right, bottom. "Side" is 1280 wide, from 1920 to 3200, so the joint
    // entry is 3200 wide and takes the larger height, 1080.
    doubles.monitors.addMonitorInfo(rc::Monitor(2, "", {0, 0, 3200, 1080}, false, true));
    doubles.rects = {{0, 0, 1920, 1080}};
}

}  // namespace rctest
