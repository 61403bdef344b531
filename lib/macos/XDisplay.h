#pragma once

#include "macos/DisplayStream.h"
#include "macos/Displays.h"

#include <memory>
#include <string>

namespace macos {

// A real X display standing for the Mac's displays: its RandR monitors are
// the display configuration (the primary one the main display, ids from 1
// in RandR's order), and the display streams read their pixels with XShm.
// The stand-in settings name it ("xDisplay": ":1"); otherwise the synthetic
// displays stay. When the X server goes, as a window server can, the process
// runs on and the displays go with it: listing them fails
// (kCGErrorInvalidConnection), the streams deliver idle frames, and the
// screen parameters' change is posted on the main thread.
struct XDisplay {
    std::shared_ptr<IFrameSource> source;
    DisplayConfiguration configuration;
};

// Connects to the display; nothing when it cannot be opened or lacks RandR
// monitors or XShm with 32-bit pixels (then `problem` says why).
std::optional<XDisplay> openXDisplay(const std::string& name, std::string* problem = nullptr);
// Makes it the displays of the process.
void useXDisplay(const XDisplay& display);

}  // namespace macos
