#include "rc/capture/ScreenCapturerFactory.h"

#include "common/metrics/IMetricsCollector.h"
#include "common/metrics/Tag.h"
#include "rc/capture/DisplayListCapturer.h"

namespace rc {

std::unique_ptr<IScreenCapturer> ScreenCapturerFactory::create(
    const common::IParams& /*params*/, std::function<void(IScreenCapturer::ResultCode)>&& onFailure,
    common::metrics::IMetricsCollector* metrics) {
    auto capturer = std::make_unique<DisplayListCapturer>();
    const IScreenCapturer::ResultCode result = capturer->init();
    if (result == IScreenCapturer::ResultCode::Success) {
        metrics->addRecord(common::metrics::Record(common::metrics::Tag::RemoteControlSession::ScreenCapturerMac));
        return capturer;
    }
    metrics->addErrorRecord(common::metrics::Record(common::metrics::Tag::RemoteControlSession::CreateScreenCapturerFailed,
                                                    {{"error", resultCodeToString(result)}}));
    onFailure(result);
    return nullptr;
}

}  // namespace rc
