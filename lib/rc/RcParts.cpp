#include "rc/RcParts.h"

#include "rc/capture/ScreenCapturerFactory.h"
#include "rc/input/InertUserInputApplier.h"

#include <cstdlib>

namespace rc {

RcParts RcParts::standard() {
    RcParts parts;
    parts.makeUiController = IUIController::create;
    parts.makeInputApplier = [](std::unique_ptr<common::ITaskQueue> /*queue*/) {
        return std::make_unique<InertUserInputApplier>();
    };
    parts.makeScreenCapturer = ScreenCapturerFactory::create;
    parts.crash = [] { std::abort(); };
    return parts;
}

}  // namespace rc
