/*
 * Lists the displays as screens, turning y-down bounds into y-up frames.
 */
#include "macos/appkit/Screen.h"

namespace macos {

// With a main display 900 high, a display at y 900 and 600 high gets y 900 - 1500 = -600, just
// below it.
PointRect screenFrameOf(const PointRect& displayBounds, double mainDisplayHeight) {
    return PointRect{displayBounds.x, mainDisplayHeight - (displayBounds.y + displayBounds.height),
                     displayBounds.width, displayBounds.height};
}

std::vector<Screen> screens() {
    const DisplayConfiguration configuration = displayConfiguration();
    // Found in a pass of its own, since every frame needs it.
    double mainHeight = 0;
    for (const auto& display : configuration.displays) {
        if (display.id == configuration.mainDisplay) {
            mainHeight = display.bounds.height;
        }
    }
    std::vector<Screen> list;
    for (const auto& display : configuration.displays) {
        list.push_back(Screen{display.id, screenFrameOf(display.bounds, mainHeight)});
    }
    return list;
}

}  // namespace macos
