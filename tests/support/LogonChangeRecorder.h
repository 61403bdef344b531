#pragma once

#include "common/events/IEventBus.h"

#include <memory>
#include <mutex>
#include <vector>

namespace testsupport {

// Records every logon change posted on the process's event bus while it
// lives, from any thread.
class LogonChangeRecorder {
public:
    LogonChangeRecorder()
        : _subscription(common::events::IEventBus::instance().subscribe<common::events::LogonSessionChangeEvent>(
              [this](const std::shared_ptr<common::events::LogonSessionChangeEvent>& event) {
                  std::lock_guard<std::mutex> lock(_mutex);
                  _changes.push_back(event->change());
              })) {}
    LogonChangeRecorder(const LogonChangeRecorder&) = delete;
    LogonChangeRecorder& operator=(const LogonChangeRecorder&) = delete;

    std::vector<common::events::LogonSessionChangeType> changes() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _changes;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(_mutex);
        _changes.clear();
    }

private:
    mutable std::mutex _mutex;
    std::vector<common::events::LogonSessionChangeType> _changes;
    // Last: it goes first, so no event arrives once the rest has gone.
    boost::signals2::scoped_connection _subscription;
};

}  // namespace testsupport
