/*
 * Lays a transparent window over a screen and makes its frame visible through the window's alpha
 * value alone. The constructor orders the window to the front once; after that show and hide
 * switch the alpha between 0.5 and 0, and close ends the window's use. Colour and line width are
 * passed on to the view, which does the drawing.
 */
#include "rc/ui/FrameWindowController.h"

namespace rc {

FrameWindowController::FrameWindowController(const macos::Screen* screen)
    : _window(std::make_unique<macos::Window>("FrameWindow")) {
    const macos::PointRect screenFrame = screen != nullptr ? screen->frame : macos::PointRect{};
    // The content rectangle is at (0, 0) of the screen it is made on.
    _window->setFrame(screenFrame);
    if (screen != nullptr) {
        _window->setScreen(screen->displayId);
    }
    _window->setStyleMask(macos::kWindowStyleMaskBorderless);
    _window->setCanBecomeKeyWindow(false);
    _window->setBackgroundColor(macos::Color::clear());
    _window->setLevel(kFrameWindowLevel);
    // Set before the window is ordered to the front, so the frame stays invisible until show is
    // called.
    _window->setAlphaValue(0.0);
    _window->setOpaque(false);
    _window->setHasShadow(false);
    _window->setIgnoresMouseEvents(true);
    _frameView = std::make_shared<FrameView>(macos::PointRect{0, 0, screenFrame.width, screenFrame.height});
    _window->setContentView(_frameView);
    _window->makeKeyAndOrderFront();
}

FrameWindowController::~FrameWindowController() = default;

void FrameWindowController::show() {
    // The window's alpha applies on top of the colour's own, so an opaque frame colour appears
    // half transparent.
    _window->setAlphaValue(0.5);
    _frameView->setNeedsDisplay(true);
}

void FrameWindowController::hide() {
    _frameView->setNeedsDisplay(true);
    _window->setAlphaValue(0.0);
}

void FrameWindowController::close() { _window->close(); }

void FrameWindowController::setFrameWidth(unsigned int width) {
    _frameView->setFrameWidth(static_cast<double>(width));
}

void FrameWindowController::setFrameStartColor(unsigned int argb) { _frameView->setFrameColor(colorWithARGB(argb)); }

void FrameWindowController::setFrameEndColor(unsigned int /*argb*/) {}

// Splits the number into bytes, from the top alpha, red, green and blue, and scales each to 0 to
// 1. For example 0x80FF0000 gives red 1, green 0, blue 0 and alpha 128/255, about 0.5.
macos::Color FrameWindowController::colorWithARGB(unsigned int argb) {
    const auto component = [argb](int shift) { return static_cast<double>((argb >> shift) & 0xff) / 255.0; };
    return macos::Color::calibrated(component(16), component(8), component(0), component(24));
}

}  // namespace rc
