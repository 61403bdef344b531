/*
 * Builds a capturer from the parameters and hands it over only if init() succeeds. Success and
 * failure are both recorded in the metrics; on failure onFailure also runs, before the null
 * return, so the caller hears the reason first.
 */
#include "rc/capture/ScreenCapturerFactory.h"

#include "common/metrics/IMetricsCollector.h"
#include "common/metrics/Tag.h"
#include "common/params/IParams.h"
#include "rc/capture/ScreenCapturer.h"

namespace rc {

std::unique_ptr<IScreenCapturer> ScreenCapturerFactory::create(
    const common::IParams& params, std::function<void(IScreenCapturer::ResultCode)>&& onFailure,
    common::metrics::IMetricsCollector* metrics) {
    const bool showCursor = params.getValueAs<bool>("DrawMouseCursor", false);
    const auto framesPerSecond = params.getValueAs<std::uint64_t>("ScreenCaptureFPS", 30);
    auto capturer = std::make_unique<ScreenCapturer>(showCursor, static_cast<unsigned long>(framesPerSecond),
                                                     common::ILogger::create("ScreenCapturer"));
    // init() leaves the streams made but not started, as no sink has been set on this new
    // capturer.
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
