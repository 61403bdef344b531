#include "service/systeminfo/ISystemInfo.h"

#include "common/scheduler/ITaskQueue.h"

namespace quillon::service {

namespace {

// System-information polling is not part of this build yet: the poller
// holds its queue and polls nothing.
class SystemInfo final : public ISystemInfo {
public:
    explicit SystemInfo(std::unique_ptr<common::ITaskQueue> queue) : _queue(std::move(queue)) {}

private:
    std::unique_ptr<common::ITaskQueue> _queue;
};

}  // namespace

std::unique_ptr<ISystemInfo> ISystemInfo::Create(ISessionController& /*sessionController*/,
                                                 std::unique_ptr<common::ITaskQueue> taskQueue) {
    return std::make_unique<SystemInfo>(std::move(taskQueue));
}

}  // namespace quillon::service
