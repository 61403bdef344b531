#pragma once

#include "macos/DisplayStream.h"
#include "macos/DisplayWrangler.h"
#include "macos/Displays.h"
#include "macos/InputEvents.h"

namespace testsupport {

// The process-wide display state of the stand-ins, as a test leaves it for
// the next one: the display configuration put back as it was, the streams'
// script and the synthetic displays' pattern, fresh input devices and a
// display wrangler without requests.
class ScopedDisplays {
public:
    ScopedDisplays() : _configuration(macos::displayConfiguration()) {}
    ~ScopedDisplays() {
        macos::setDisplayStreamScript({});
        macos::setFrameSource(nullptr);
        macos::setDisplayConfiguration(_configuration);
        macos::useInputDevices(nullptr);
        macos::displayWrangler().reset();
    }
    ScopedDisplays(const ScopedDisplays&) = delete;
    ScopedDisplays& operator=(const ScopedDisplays&) = delete;

private:
    const macos::DisplayConfiguration _configuration;
};

}  // namespace testsupport
