/*
 * Keeps an X display changing by filling rectangles on its root window from a thread of its own,
 * which runs from construction to destruction. If the display cannot be opened, no thread starts
 * and the object does nothing.
 */
#include "Painter.h"

#include <X11/Xlib.h>

#include <chrono>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

}  // namespace

Painter::Painter(const std::string& display) : _display(XOpenDisplay(display.c_str())) {
    if (_display != nullptr) {
        _thread = std::thread([this] { paint(); });
    }
}

Painter::~Painter() {
    // The thread must have ended before the connection it draws on is closed.
    _stop = true;
    if (_thread.joinable()) {
        _thread.join();
    }
    if (_display != nullptr) {
        XCloseDisplay(static_cast<::Display*>(_display));
    }
}

void Painter::paint() {
    auto* display = static_cast<::Display*>(_display);
    const Window root = DefaultRootWindow(display);
    GC gc = XCreateGC(display, root, 0, nullptr);
    for (unsigned step = 0; !_stop; ++step) {
        XSetForeground(display, gc, (step * 2654435761u) & 0xffffff);
        // The remainders keep the 480 by 270 rectangle inside the area: x is at most 1439.
        XFillRectangle(display, root, gc, static_cast<int>((step * 7) % (kWidth - 480)),
                       static_cast<int>((step * 3) % (kHeight - 270)), 480, 270);
        XSync(display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    XFreeGC(display, gc);
}
