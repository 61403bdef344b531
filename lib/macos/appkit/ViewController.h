#pragma once

#include "macos/appkit/WindowResource.h"

#include <memory>
#include <string>

namespace macos {

// The controller of one view loaded from a view resource (NSViewController
// with its nib). A subclass names its outlets and actions in
// connectResource and finishes its set-up in viewDidLoad, which runs once,
// right after the resource was loaded and connected. A missing or broken
// resource loads nothing.
class ViewController {
public:
    explicit ViewController(std::string nibName);
    virtual ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    const std::string& nibName() const { return _nibName; }
    // The view, loaded on the first call; null when there is none.
    std::shared_ptr<View> view();
    bool isViewLoaded() const { return _view != nullptr; }
    const std::string& loadProblem() const { return _loadProblem; }

protected:
    virtual void connectResource(ResourceConnections& /*connections*/) {}
    virtual void viewDidLoad() {}

private:
    std::string _nibName;
    bool _loadTried = false;
    std::string _loadProblem;
    std::shared_ptr<View> _view;
};

}  // namespace macos
