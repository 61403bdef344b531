#pragma once

#include "macos/Displays.h"

#include <optional>
#include <vector>

namespace macos {

// One screen of the window layer (NSScreen): the display it shows and its
// frame in AppKit's coordinates, whose origin is the main display's bottom
// left corner and whose y grows upwards.
struct Screen {
    DisplayId displayId = 0;
    PointRect frame;
};

// NSScreen's screens: one per active display, the main display first.
std::vector<Screen> screens();

// A display's bounds as a screen frame: y flipped about the main display.
PointRect screenFrameOf(const PointRect& displayBounds, double mainDisplayHeight);

}  // namespace macos
