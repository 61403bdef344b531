#pragma once

#include "macos/Displays.h"
#include "macos/appkit/Color.h"
#include "macos/appkit/GraphicsContext.h"
#include "macos/appkit/View.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace macos {

// Window levels the callers use (NSWindowLevel).
inline constexpr int kNormalWindowLevel = 0;
inline constexpr int kFloatingWindowLevel = 3;

// Posted on the default centre, about the window, when it closes.
inline constexpr const char* kWindowWillCloseNotification = "NSWindowWillCloseNotification";

// How a sheet or a modal session ended (NSModalResponse): the alert's
// buttons answer 1000, 1001, ... in the order they were added.
using ModalResponse = long;
inline constexpr ModalResponse kModalResponseCancel = 0;
inline constexpr ModalResponse kModalResponseOK = 1;
inline constexpr ModalResponse kModalResponseStop = -1000;
inline constexpr ModalResponse kModalResponseAbort = -1001;
inline constexpr ModalResponse kAlertFirstButtonReturn = 1000;
inline constexpr ModalResponse kAlertSecondButtonReturn = 1001;
inline constexpr ModalResponse kAlertThirdButtonReturn = 1002;

// Style masks and bits the callers use (NSWindowStyleMask).
inline constexpr unsigned long kWindowStyleMaskBorderless = 0;
inline constexpr unsigned long kWindowStyleMaskTitled = 1UL << 0;
// The style-mask bit that lets the content reach under the title bar.
inline constexpr unsigned long kWindowStyleMaskFullSizeContentView = 1UL << 15;

// A headless window (NSWindow): title, level, whether it is on screen and
// key, and its content view. Every window joins the process's window list
// while it exists (windowList()), which is what dumps and control-socket
// commands see. Used on the main thread only.
class Window {
public:
    using SheetCompletion = std::function<void(ModalResponse response)>;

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
    // On screen and key (no other window of the process stays key), out of
    // the Dock; a window that cannot become key (a borderless one, as
    // AppKit's canBecomeKeyWindow answers for it) comes on screen only.
    void makeKeyAndOrderFront();
    void setCanBecomeKeyWindow(bool can) { _canBecomeKey = can; }
    void orderFront() { _visible = true; }
    // Off screen, without closing.
    void orderOut();
    // Off screen, after "NSWindowWillCloseNotification". Closing a closed
    // window does nothing.
    void close();
    // The user's close button: closes unless the delegate's should-close
    // answers false. A window with a sheet shown takes no close. Whether it
    // closed.
    bool performClose();
    // windowShouldClose: of the window's delegate; without one it closes.
    void setShouldClose(std::function<bool()> shouldClose) { _shouldClose = std::move(shouldClose); }

    // In the Dock, out of sight (miniaturize:); showing it again brings it
    // back.
    bool isMiniaturized() const { return _miniaturized; }
    void miniaturize();

    unsigned long styleMask() const { return _styleMask; }
    void setStyleMask(unsigned long mask) { _styleMask = mask; }
    bool titlebarAppearsTransparent() const { return _titlebarTransparent; }
    void setTitlebarAppearsTransparent(bool transparent) { _titlebarTransparent = transparent; }

    // Where it stands (in AppKit's screen coordinates) and on which display;
    // how it looks and whether it takes the mouse. A new window is opaque,
    // with a shadow, fully opaque and on no screen.
    const PointRect& frame() const { return _frame; }
    void setFrame(const PointRect& frame) { _frame = frame; }
    const std::optional<DisplayId>& screen() const { return _screen; }
    void setScreen(std::optional<DisplayId> screen) { _screen = screen; }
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

    // Sheets (beginSheet:completionHandler:): a window shown attached to
    // this one, which takes the user's input until it ends. A sheet begun
    // while another is shown waits behind it and is shown when the ones
    // before it have ended. `owner` is kept alive until the sheet ends (the
    // alert whose window it is).
    void beginSheet(Window& sheet, SheetCompletion completion, std::shared_ptr<void> owner = nullptr);
    // Ends that sheet alone, shown or waiting: its completion runs once, with
    // the response. A window that is no sheet of this one (never begun, or
    // ended already) is left alone.
    void endSheet(Window& sheet, ModalResponse response);
    // The sheet shown now; null when there is none.
    Window* attachedSheet() const;
    // The window the sheet is (or waits to be) attached to; null otherwise.
    Window* sheetParent() const { return _sheetParent; }

    const std::shared_ptr<View>& contentView() const { return _contentView; }
    void setContentView(std::shared_ptr<View> view);
    // The content view or the first view below it with the identifier.
    std::shared_ptr<View> findView(const std::string& identifier) const;

    // "id", "title", "level", "visible", "key", "miniaturized", "sheet"
    // (the attached sheet's identifier, when there is one), "frame",
    // "alpha", "ignoresMouse" and "content".
    void describe(rapidjson::Value& out, rapidjson::Document::AllocatorType& allocator) const;

private:
    struct Sheet {
        Window* window;
        SheetCompletion completion;
        std::shared_ptr<void> owner;
    };

    void showFirstSheet();

    std::string _identifier;
    std::string _title;
    int _level = kNormalWindowLevel;
    bool _visible = false;
    bool _key = false;
    bool _miniaturized = false;
    unsigned long _styleMask = 0;
    bool _titlebarTransparent = false;
    bool _canBecomeKey = true;
    PointRect _frame;
    std::optional<DisplayId> _screen;
    double _alphaValue = 1.0;
    bool _opaque = true;
    bool _hasShadow = true;
    bool _ignoresMouseEvents = false;
    Color _backgroundColor = Color::white();
    std::function<bool()> _shouldClose;
    std::shared_ptr<View> _contentView;
    std::vector<Sheet> _sheets;  // the first one is shown
    Window* _sheetParent = nullptr;
};

// The process's windows, oldest first.
std::vector<Window*> windowList();
// The newest window with the identifier; null when there is none.
Window* findWindow(const std::string& identifier);

}  // namespace macos
