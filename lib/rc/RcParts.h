#pragma once

#include "common/scheduler/ITaskQueue.h"
#include "rc/capture/IScreenCapturer.h"
#include "rc/input/IUserInputApplier.h"
#include "rc/ui/IUIController.h"

#include <functional>
#include <memory>

namespace common {
class IApplication;
class IParams;
namespace metrics {
class IMetricsCollector;
}  // namespace metrics
}  // namespace common

namespace rc {

// How the remote-control application makes its parts and acts on a
// simulated crash; the defaults are the real ones, tests give doubles.
struct RcParts {
    using MakeUiController =
        std::function<std::unique_ptr<IUIController>(std::unique_ptr<common::ITaskQueue>, common::IApplication&)>;
    using MakeInputApplier = std::function<std::unique_ptr<IUserInputApplier>(std::unique_ptr<common::ITaskQueue>)>;
    using MakeScreenCapturer = std::function<std::unique_ptr<IScreenCapturer>(
        const common::IParams&, std::function<void(IScreenCapturer::ResultCode)>&&,
        common::metrics::IMetricsCollector*)>;

    MakeUiController makeUiController;
    MakeInputApplier makeInputApplier;
    MakeScreenCapturer makeScreenCapturer;
    // The technician's simulated crash of the remote control, which lives in
    // the service's process: the process ends as a crash would end it.
    std::function<void()> crash;

    // The real parts.
    static RcParts standard();
};

}  // namespace rc
