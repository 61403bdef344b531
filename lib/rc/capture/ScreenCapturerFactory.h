#pragma once

#include "rc/capture/IScreenCapturer.h"

#include <functional>
#include <memory>

namespace common {
class IParams;
namespace metrics {
class IMetricsCollector;
}  // namespace metrics
}  // namespace common

namespace rc {

class ScreenCapturerFactory {
public:
    // A started capturer ("DrawMouseCursor", "ScreenCaptureFPS"), or null
    // after `onFailure` was told why. `metrics` must not be null.
    static std::unique_ptr<IScreenCapturer> create(const common::IParams& params,
                                                   std::function<void(IScreenCapturer::ResultCode)>&& onFailure,
                                                   common::metrics::IMetricsCollector* metrics);
};

}  // namespace rc
