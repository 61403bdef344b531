#pragma once

#include "common/helper/Delegate.h"
#include "common/shapes/Rect.h"

#include <memory>
#include <vector>

namespace common {
class IApplication;
class ITaskQueue;
}  // namespace common

namespace rc {

class IRCApplication;

// The coloured frames that mark the shared displays for the user, and the
// watch on the display configuration that tells the application of changes.
// Every change to the frames runs as a task of the controller's queue, on the
// main thread.
class IUIController : public common::Delegate<IRCApplication> {
public:
    // Takes over the queue; the application is not kept.
    static std::unique_ptr<IUIController> create(std::unique_ptr<common::ITaskQueue> queue,
                                                 common::IApplication& application);

    ~IUIController() override = default;

    // Width and colours (ARGB) of the frames to come; the frames keep their
    // own defaults. True.
    virtual bool init(unsigned int width, unsigned int startColor, unsigned int endColor) = 0;
    // Replaces every frame with one per rectangle that a screen matches.
    virtual void postDrawRects(const std::vector<common::shapes::Rect>& rects) = 0;
    virtual void postShowAllFrame() = 0;
    virtual void postHideAllFrame() = 0;
    // Change the frames that exist when the task runs.
    virtual void postSetWidth(unsigned int width) = 0;
    virtual void postSetStartColor(unsigned int argb) = 0;
    virtual void postSetEndColor(unsigned int argb) = 0;
    virtual void postClose() = 0;
};

}  // namespace rc
