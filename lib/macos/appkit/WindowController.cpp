/*
 * Loads its window once, on the first window() or showWindow() call, and owns it from then on.
 * close() works on the stored pointer and so never triggers a load.
 */
#include "macos/appkit/WindowController.h"

namespace macos {

WindowController::WindowController(std::string windowNibName) : _windowNibName(std::move(windowNibName)) {}

WindowController::~WindowController() = default;

Window* WindowController::window() {
    if (!_loadTried) {
        _loadTried = true;
        ResourceConnections connections;
        connectResource(connections);
        LoadedWindow loaded = loadWindowResource(_windowNibName, connections);
        // Stored before windowDidLoad runs, so the hook can call window() and get it.
        _window = std::move(loaded.window);
        _loadProblem = std::move(loaded.problem);
        if (_window) {
            windowDidLoad();
        }
    }
    return _window.get();
}

void WindowController::showWindow() {
    if (Window* shown = window()) {
        shown->makeKeyAndOrderFront();
    }
}

void WindowController::close() {
    if (_window) {
        _window->close();
    }
}

}  // namespace macos
