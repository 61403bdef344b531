#pragma once

#include "common/application/IApplicationMessageHandler.h"
#include "common/helper/Stoppable.h"

#include <cstdint>

namespace rc {

// The remote-control component that runs inside the attended service, as the
// service's other parts use it: it takes the JSON texts of IPC messages from
// the same process, starts once the user has granted what it needs, stops
// when the session ends, and tunes the video of its media session.
class IRCApplication : public common::IApplicationMessageHandler, public common::Stoppable {
public:
    ~IRCApplication() override = default;

    // Starts capture and the media session; false when it could not.
    virtual bool init() = 0;
    // Each answers false while no media session exists yet, else the media
    // session's own answer.
    virtual bool setVideoBandwidthEstimate(std::int32_t minKbps, std::int32_t maxKbps) = 0;
    virtual bool setVideoMaxQuantization(std::int32_t maxQp) = 0;
};

}  // namespace rc
