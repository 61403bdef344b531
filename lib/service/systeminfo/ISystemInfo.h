#pragma once

#include <memory>

namespace common {
class ITaskQueue;
}  // namespace common

namespace quillon::service {

class ISessionController;

// Sends the Mac's system information and its samples to the technician
// while the technician asks for them.
class ISystemInfo {
public:
    // The session controller outlives the poller, which polls on the queue.
    static std::unique_ptr<ISystemInfo> Create(ISessionController& sessionController,
                                               std::unique_ptr<common::ITaskQueue> taskQueue);

    virtual ~ISystemInfo() = default;
};

}  // namespace quillon::service
