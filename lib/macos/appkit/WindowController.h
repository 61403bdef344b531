#pragma once

#include "macos/appkit/WindowResource.h"

#include <memory>
#include <string>

namespace macos {

// The controller of one window loaded from a window resource
// (NSWindowController with its nib). A subclass names its outlets and
// actions in connectResource and finishes its set-up in windowDidLoad, which
// runs once, right after the resource was loaded and connected. A missing or
// broken resource loads nothing: no window, no windowDidLoad.
class WindowController {
public:
    explicit WindowController(std::string windowNibName);
    virtual ~WindowController();
    WindowController(const WindowController&) = delete;
    WindowController& operator=(const WindowController&) = delete;

    const std::string& windowNibName() const { return _windowNibName; }
    // The window, loaded on the first call; null when there is none.
    Window* window();
    bool isWindowLoaded() const { return _window != nullptr; }
    // Why the resource gave no window; empty when it did or was not loaded.
    const std::string& loadProblem() const { return _loadProblem; }

    // Loads the window when needed, then puts it on screen as the key window.
    void showWindow();
    // Closes the window, if it was loaded.
    void close();

protected:
    virtual void connectResource(ResourceConnections& /*connections*/) {}
    virtual void windowDidLoad() {}

private:
    std::string _windowNibName;
    bool _loadTried = false;
    std::string _loadProblem;
    std::unique_ptr<Window> _window;
};

}  // namespace macos
