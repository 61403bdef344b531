#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace common {
class ITaskQueue;
}  // namespace common

namespace platform {
class NetworkUsage;
class ProcessMetrics;
class ProcessorUsage;
class SystemInformation;
}  // namespace platform

namespace quillon::service {

class ISessionController;

// Where the poller reads the machine; a part left empty is the standard
// reader of the running system.
struct SystemInfoSources {
    std::unique_ptr<platform::SystemInformation> reader;
    std::unique_ptr<platform::ProcessorUsage> processorUsage;
    std::unique_ptr<platform::ProcessMetrics> processMetrics;
    std::unique_ptr<platform::NetworkUsage> networkUsage;
    // The computer's name as the user gave it.
    std::function<std::string()> hostName;
};

// Sends the Mac's system information to the technician while the technician
// asks for it: a snapshot when polling starts, then every second the
// processor load, the processes, the network throughput and the memory use.
class ISystemInfo {
public:
    // The period of the poll.
    static constexpr std::int64_t POLLING_FREQUENCY_IN_MILLISECONDS = 1000;

    // The session controller outlives the poller, which polls on the queue.
    static std::unique_ptr<ISystemInfo> Create(ISessionController& sessionController,
                                               std::unique_ptr<common::ITaskQueue> taskQueue);
    static std::unique_ptr<ISystemInfo> Create(ISessionController& sessionController,
                                               std::unique_ptr<common::ITaskQueue> taskQueue,
                                               SystemInfoSources sources);

    virtual ~ISystemInfo() = default;
};

}  // namespace quillon::service
