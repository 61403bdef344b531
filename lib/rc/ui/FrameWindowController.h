#pragma once

#include "macos/appkit/Screen.h"
#include "macos/appkit/Window.h"
#include "rc/ui/FrameView.h"

#include <memory>

namespace rc {

// One frame window: borderless, clear, click-through, above every other
// window (level 1000), over the whole of one screen, with its frame view.
class FrameWindowController {
public:
    // Window level of the frames.
    static constexpr int kFrameWindowLevel = 1000;

    // initWithScreen:; without a screen the window has no size.
    explicit FrameWindowController(const macos::Screen* screen);
    ~FrameWindowController();
    FrameWindowController(const FrameWindowController&) = delete;
    FrameWindowController& operator=(const FrameWindowController&) = delete;

    void show();
    void hide();
    void close();
    void setFrameWidth(unsigned int width);
    void setFrameStartColor(unsigned int argb);
    // The frame has one colour: nothing changes.
    void setFrameEndColor(unsigned int argb);

    static macos::Color colorWithARGB(unsigned int argb);

    macos::Window& window() { return *_window; }
    FrameView& frameView() { return *_frameView; }

private:
    std::unique_ptr<macos::Window> _window;
    std::shared_ptr<FrameView> _frameView;
};

}  // namespace rc
