#pragma once

#include "common/logging/ILogger.h"
#include "rc/input/IUserInputApplier.h"

#include <atomic>
#include <memory>

namespace rc {

// Stands where the input applier goes until remote input is applied: it
// runs, keeps its pauses and rectangle, and injects nothing.
class InertUserInputApplier final : public IUserInputApplier {
public:
    InertUserInputApplier();

    bool init(OSType local, OSType remote) override;
    void deInit() override { _running = false; }
    bool isRunning() const override { return _running; }
    bool isRcPaused() const override { return _pauses > 0; }
    void setScreenRect(const common::shapes::Rect& /*rect*/) override {}
    bool applyCtrlAltDel() override;
    bool applyPasteEvent() override { return false; }
    void onDataChannelMessage(const datachannel::ConsoleMessage* message) override;
    void pause() override { ++_pauses; }
    void resume(bool reset) override;

private:
    std::unique_ptr<common::ILogger> _logger;
    std::atomic<bool> _running{false};
    std::atomic<int> _pauses{0};
};

}  // namespace rc
