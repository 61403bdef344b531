#pragma once

#include "unattended/sharedui/IRebootListener.h"
#include "unattended/sharedui/RebootNotificationListener.h"

#include <functional>
#include <memory>

namespace quillon::unattended {

class RebootListener final : public IRebootListener {
public:
    explicit RebootListener(std::function<void()>&& handler);
    // Unsubscribes before anything else goes, so that no announcement reaches
    // a listener on its way out.
    ~RebootListener() override;

    void onPowerOffNotification() override;

private:
    std::unique_ptr<RebootNotificationListener> _observer;
    std::function<void()> _handler;
};

}  // namespace quillon::unattended
