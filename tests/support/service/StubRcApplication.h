#pragma once

#include "common/application/IRCApplication.h"
#include "support/MemoryParams.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// The remote-control component as the service's parts reach it, doing
// nothing: a test double derives from it and overrides what it watches.
class StubRcApplication : public rc::IRCApplication {
public:
    StubRcApplication() : rc::IRCApplication({}, noParams()) {}

    bool init() override { return true; }
    void processMessage(const std::string& /*message*/) override {}
    void displayChanged() override {}
    void frameWindowListUpdated(const std::vector<std::uint64_t>& /*windowIds*/) override {}
    bool setVideoBandwidthEstimate(std::int32_t /*minKbps*/, std::int32_t /*maxKbps*/) override { return false; }
    bool setVideoMaxQuantization(std::int32_t /*maxQp*/) override { return false; }
    void RequestAccessibilityPermission() override {}
    void WakeUpDisplayIfNeeded() override {}

private:
    // The application base keeps them; the stub reads none.
    static MemoryParams& noParams() {
        static MemoryParams params;
        return params;
    }
};

}  // namespace testsupport
