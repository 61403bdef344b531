/*
 * Loads the view on the first view() call and keeps the outcome. The attempt is marked before
 * loading, so a failure is not retried and a hook that calls view() starts no second load.
 */
#include "macos/appkit/ViewController.h"

namespace macos {

ViewController::ViewController(std::string nibName) : _nibName(std::move(nibName)) {}

ViewController::~ViewController() = default;

std::shared_ptr<View> ViewController::view() {
    if (!_loadTried) {
        _loadTried = true;
        ResourceConnections connections;
        connectResource(connections);
        LoadedView loaded = loadViewResource(_nibName, connections);
        _view = std::move(loaded.view);
        _loadProblem = std::move(loaded.problem);
        if (_view) {
            viewDidLoad();
        }
    }
    return _view;
}

}  // namespace macos
