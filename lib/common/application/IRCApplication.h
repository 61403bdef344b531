#pragma once

#include "common/application/IApplication.h"
#include "common/application/IApplicationMessageHandler.h"
#include "common/helper/Stoppable.h"

#include <cstdint>
#include <vector>

namespace rc {

// The remote-control component that runs inside the attended service, as the
// service's other parts use it: it takes the JSON texts of IPC messages from
// the same process, starts once the user has granted what it needs, stops
// when the session ends, follows the display configuration and tunes the
// video of its media session. Its init() (of the application base) starts
// capture and the media session, false when it could not.
class IRCApplication : public common::Application,
                       public common::IApplicationMessageHandler,
                       public common::Stoppable {
public:
    using common::Application::Application;
    ~IRCApplication() override = default;

    // The system reports changed screen parameters (on the main thread).
    virtual void displayChanged() = 0;
    // The border frames' windows, to be kept out of the captured image.
    virtual void frameWindowListUpdated(const std::vector<std::uint64_t>& windowIds) = 0;
    // Each answers false while no media session exists yet, else the media
    // session's own answer.
    virtual bool setVideoBandwidthEstimate(std::int32_t minKbps, std::int32_t maxKbps) = 0;
    virtual bool setVideoMaxQuantization(std::int32_t maxQp) = 0;
    // The system's accessibility prompt, when the process is not trusted yet.
    virtual void RequestAccessibilityPermission() = 0;
    virtual void WakeUpDisplayIfNeeded() = 0;
};

}  // namespace rc
