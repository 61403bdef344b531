#pragma once

#include "macos/Displays.h"
#include "macos/appkit/Color.h"
#include "macos/appkit/GraphicsContext.h"
#include "macos/appkit/View.h"

#include <optional>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace macos {

// Window levels the callers use (NSWindowLevel).
inline constexpr int kNormalWindowLevel = 0;
inline constexpr int kFloatingWindowLevel = 3;

// Style masks the callers use (NSWindowStyleMask).
inline constexpr unsigned kBorderlessWindowMask = 0;
inline constexpr unsigned kTitledWindowMask = 1;

// Posted on the default centre, about the window, when it closes.
inline constexpr const char* kWindowWillCloseNotification = "NSWindowWillCloseNotification";

// A headless window (NSWindow): title, level, whether it is on screen and
// key, and its content view. Every window joins the process's window list
// while it exists (windowList()), which is what dumps and control-socket
// commands see. Used on the main thread only.
class Window {
public:
    // The identifier names the window in dumps and commands: the resource's
    // name for a window loaded from one.
    explicit Window(std::string identifier);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    const std::string& identifier() const { return _identifier; }
    const std::string& title() const { return _title; }
    void setTitle(const std::string& title) { _title = title; }
    int level() const { return _level; }
    void setLevel(int level) { _level = level; }

    bool isVisible() const { return _visible; }
    bool isKeyWindow() const { return _key; }
    // On screen and key (no other window of the process stays key); a
    // borderless window comes on screen without becoming key, as AppKit's
    // canBecomeKeyWindow answers for it.
    void makeKeyAndOrderFront();
    void orderFront() { _visible = true; }
    // Off screen, without closing.
    void orderOut();
    // Off screen, after "NSWindowWillCloseNotification". Closing a closed
    // window does nothing.
    void close();
    // The user's close button: closes unless the delegate's should-close
    // answers false. Whether it closed.
    bool performClose();
    // windowShouldClose: of the window's delegate; without one it closes.
    void setShouldClose(std::function<bool()> shouldClose) { _shouldClose = std::move(shouldClose); }

    // Where it stands (in AppKit's screen coordinates) and on which display;
    // how it looks and whether it takes the mouse. A new window is titled,
    // opaque, with a shadow, fully opaque and on no screen.
    const PointRect& frame() const { return _frame; }
    void setFrame(const PointRect& frame) { _frame = frame; }
    const std::optional<DisplayId>& screen() const { return _screen; }
    void setScreen(std::optional<DisplayId> screen) { _screen = screen; }
    unsigned styleMask() const { return _styleMask; }
    void setStyleMask(unsigned mask) { _styleMask = mask; }
    double alphaValue() const { return _alphaValue; }
    // The animator's setAlphaValue: ends where the animation would.
    void setAlphaValue(double alpha) { _alphaValue = alpha; }
    bool isOpaque() const { return _opaque; }
    void setOpaque(bool opaque) { _opaque = opaque; }
    bool hasShadow() const { return _hasShadow; }
    void setHasShadow(bool hasShadow) { _hasShadow = hasShadow; }
    bool ignoresMouseEvents() const { return _ignoresMouseEvents; }
    void setIgnoresMouseEvents(bool ignores) { _ignoresMouseEvents = ignores; }
    const Color& backgroundColor() const { return _backgroundColor; }
    void setBackgroundColor(const Color& color) { _backgroundColor = color; }

    // What the window server would do next: the marked views draw
    // themselves; the drawing is returned.
    GraphicsContext display();

    const std::shared_ptr<View>& contentView() const { return _contentView; }
    void setContentView(std::shared_ptr<View> view);
    // The content view or the first view below it with the identifier.
    std::shared_ptr<View> findView(const std::string& identifier) const;

    // "id", "title", "level", "visible", "key", "frame", "alpha",
    // "ignoresMouse" and "content".
    void describe(rapidjson::Value& out, rapidjson::Document::AllocatorType& allocator) const;

private:
    std::string _identifier;
    std::string _title;
    int _level = kNormalWindowLevel;
    bool _visible = false;
    bool _key = false;
    std::function<bool()> _shouldClose;
    PointRect _frame;
    std::optional<DisplayId> _screen;
    unsigned _styleMask = kTitledWindowMask;
    double _alphaValue = 1.0;
    bool _opaque = true;
    bool _hasShadow = true;
    bool _ignoresMouseEvents = false;
    Color _backgroundColor = Color::white();
    std::shared_ptr<View> _contentView;
};

// The process's windows, oldest first.
std::vector<Window*> windowList();
// The newest window with the identifier; null when there is none.
Window* findWindow(const std::string& identifier);

}  // namespace macos
