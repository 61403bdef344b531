/*
 * Declares the frame controller that owns its task queue, its display observer and its frame
 * windows, and changes the windows through posted tasks.
 */
#pragma once

#include "common/scheduler/ITaskQueue.h"
#include "rc/ui/DisplayChangeNotificationObserver.h"
#include "rc/ui/FrameWindowController.h"
#include "rc/ui/IUIController.h"

#include <memory>
#include <vector>

namespace rc {

class UIController final : public IUIController {
public:
    explicit UIController(std::unique_ptr<common::ITaskQueue> queue);
    ~UIController() override;

    bool init(unsigned int width, unsigned int startColor, unsigned int endColor) override;
    void postDrawRects(const std::vector<common::shapes::Rect>& rects) override;
    void postShowAllFrame() override;
    void postHideAllFrame() override;
    void postSetWidth(unsigned int width) override;
    void postSetStartColor(unsigned int argb) override;
    void postSetEndColor(unsigned int argb) override;
    void postClose() override {}

private:
    // The work runs later, so it must hold copies of the caller's arguments, not references.
    void post(std::function<void()> work);
    void drawRects(const std::vector<common::shapes::Rect>& rects);

    // Members are destroyed in reverse order, which would take the observer before the queue; the
    // destructor resets them explicitly in the order it needs.
    std::vector<std::unique_ptr<FrameWindowController>> _frameWindows;
    std::unique_ptr<common::ITaskQueue> _queue;
    std::unique_ptr<DisplayChangeNotificationObserver> _observer;
};

}  // namespace rc
