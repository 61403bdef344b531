/*
 * Keeps a frame window for each shared rectangle that matches a screen, and subscribes an observer
 * that reports display changes to the application. The post functions wrap their work in tasks for
 * the queue, and outside the destructor the list of frame windows is touched in those tasks alone,
 * without a lock. The tasks capture this, so the destructor has to take things down in a set
 * order.
 */
#include "rc/ui/UIController.h"

#include "macos/appkit/Screen.h"

#include <utility>

namespace rc {

namespace {

// A screen marks a rectangle of the display space when the sizes agree and
// one of the origin's coordinates does: AppKit counts y from the other end.
bool screenMatches(const macos::Screen& screen, const common::shapes::Rect& rect) {
    // The comparison is exact. A 1440 by 900 screen that AppKit places at (0, -900), below a main
    // screen 1080 high, matches the rectangle with left 0, top 1080, right 1440 and bottom 1980:
    // the sizes and x agree, though y does not.
    return screen.frame.width == static_cast<double>(rect.right - rect.left) &&
           screen.frame.height == static_cast<double>(rect.bottom - rect.top) &&
           (screen.frame.x == static_cast<double>(rect.left) || screen.frame.y == static_cast<double>(rect.top));
}

}  // namespace

std::unique_ptr<IUIController> IUIController::create(std::unique_ptr<common::ITaskQueue> queue,
                                                     common::IApplication& /*application*/) {
    return std::make_unique<UIController>(std::move(queue));
}

UIController::UIController(std::unique_ptr<common::ITaskQueue> queue)
    : _queue(std::move(queue)), _observer(std::make_unique<DisplayChangeNotificationObserver>()) {
    // Notifications before the application registers itself reach nobody.
    _observer->setDelegate(this);
    _observer->subscribe();
}

// The observer is detached first, so that no notification is passed on during the teardown. The
// queue goes before the frame windows because its tasks use them.
UIController::~UIController() {
    for (const auto& frameWindow : _frameWindows) {
        frameWindow->hide();
    }
    _observer->setDelegate(nullptr);
    _observer->unsubscribe();
    _queue.reset();
    _observer.reset();
    _frameWindows.clear();
    setDelegate(nullptr);
}

bool UIController::init(unsigned int /*width*/, unsigned int /*startColor*/, unsigned int /*endColor*/) {
    return true;
}

void UIController::post(std::function<void()> work) {
    // The queue hands each task a flag and an id, which this work does not need.
    _queue->push([work = std::move(work)](bool&, common::ITaskQueue::TaskId) { work(); }, 0);
}

void UIController::postDrawRects(const std::vector<common::shapes::Rect>& rects) {
    // The rectangles are copied into the task, as the caller's vector may be gone when it runs.
    post([this, rects] { drawRects(rects); });
}

void UIController::drawRects(const std::vector<common::shapes::Rect>& rects) {
    for (const auto& frameWindow : _frameWindows) {
        frameWindow->close();
    }
    // The old frames go even when nothing replaces them, so an empty list of rectangles removes
    // all frames.
    _frameWindows.clear();
    // Read when the task runs, so the match uses the screens of that moment, not those at the time
    // of posting.
    const std::vector<macos::Screen> screens = macos::screens();
    for (const auto& rect : rects) {
        for (const auto& screen : screens) {
            if (screenMatches(screen, rect)) {
                auto frameWindow = std::make_unique<FrameWindowController>(&screen);
                frameWindow->show();
                _frameWindows.push_back(std::move(frameWindow));
                // The first matching screen wins, so a rectangle gets at most one frame. A
                // rectangle without a match gets none.
                break;
            }
        }
    }
}

void UIController::postShowAllFrame() {
    post([this] {
        for (const auto& frameWindow : _frameWindows) {
            frameWindow->show();
        }
    });
}

void UIController::postHideAllFrame() {
    post([this] {
        for (const auto& frameWindow : _frameWindows) {
            frameWindow->hide();
        }
    });
}

void UIController::postSetWidth(unsigned int width) {
    post([this, width] {
        for (const auto& frameWindow : _frameWindows) {
            frameWindow->setFrameWidth(width);
        }
    });
}

void UIController::postSetStartColor(unsigned int argb) {
    post([this, argb] {
        for (const auto& frameWindow : _frameWindows) {
            frameWindow->setFrameStartColor(argb);
        }
    });
}

void UIController::postSetEndColor(unsigned int argb) {
    post([this, argb] {
        for (const auto& frameWindow : _frameWindows) {
            frameWindow->setFrameEndColor(argb);
        }
    });
}

}  // namespace rc
