/*
 * Wires the real create functions into the parts; the crash calls std::abort, which ends the
 * process without running destructors or atexit handlers.
 */
#include "rc/RcParts.h"

#include "rc/capture/ScreenCapturerFactory.h"
#include "rc/input/UserInputApplier.h"

#include <cstdlib>

namespace rc {

RcParts RcParts::standard() {
    RcParts parts;
    parts.makeUiController = IUIController::create;
    parts.makeInputApplier = UserInputApplier::create;
    parts.makeScreenCapturer = ScreenCapturerFactory::create;
    parts.crash = [] { std::abort(); };
    return parts;
}

}  // namespace rc
