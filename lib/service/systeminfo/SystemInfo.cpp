/*
 * Answers the session's start and stop requests with a repeating poll of the machine, whose
 * readings go straight to the session controller. A start sends one full snapshot at once and
 * queues a task; each run of that task sends fresh readings and asks to be run again while
 * _polling is true. Stop request, disconnect and destruction all end in stopPolling, which lowers
 * the flag and then waits for the queue to empty.
 */
#include "service/systeminfo/SystemInfo.h"

#include "service/session/ISessionController.h"

#include "common/logging/ILogger.h"
#include "common/platform/AddressInfo.h"
#include "common/platform/NetworkUsage.h"
#include "common/platform/ProcessMetrics.h"
#include "common/platform/ProcessorUsage.h"
#include "common/platform/SystemInformation.h"
#include "common/platform/SystemParameters.h"
#include "common/scheduler/ITaskQueue.h"
#include "common/util/Utf.h"

#include <utility>

namespace quillon::service {

namespace {

// The standard readers for the parts a caller left empty, made in this
// order: each sampler's first sample starts its first interval.
SystemInfoSources completed(SystemInfoSources sources) {
    // Each part is tested by itself, so a caller can replace just one, say hostName, and still get
    // the standard readers for the rest.
    if (!sources.reader) {
        sources.reader = std::make_unique<platform::SystemInformation>();
    }
    if (!sources.processorUsage) {
        sources.processorUsage = platform::ProcessorUsage::Create();
    }
    if (!sources.processMetrics) {
        sources.processMetrics = platform::ProcessMetrics::Create();
    }
    if (!sources.networkUsage) {
        sources.networkUsage = platform::NetworkUsage::Create();
    }
    if (!sources.hostName) {
        // A new AddressInfo is made on each call, so the name is asked for again at every start of
        // polling.
        sources.hostName = [] { return common::AddressInfo().getHostName(); };
    }
    return sources;
}

}  // namespace

std::unique_ptr<ISystemInfo> ISystemInfo::Create(ISessionController& sessionController,
                                                 std::unique_ptr<common::ITaskQueue> taskQueue) {
    return Create(sessionController, std::move(taskQueue), SystemInfoSources());
}

std::unique_ptr<ISystemInfo> ISystemInfo::Create(ISessionController& sessionController,
                                                 std::unique_ptr<common::ITaskQueue> taskQueue,
                                                 SystemInfoSources sources) {
    return std::make_unique<SystemInfo>(sessionController, std::move(taskQueue), std::move(sources));
}

SystemInfo::SystemInfo(ISessionController& sessionController, std::unique_ptr<common::ITaskQueue> taskQueue,
                       SystemInfoSources sources)
    : _sessionController(sessionController),
      _taskQueue(std::move(taskQueue)),
      _logger(common::ILogger::create("SystemInfo")),
      _sources(completed(std::move(sources))) {
    // Subscribed last, when the queue and the sources are in place, since a start request uses
    // both.
    _sessionController.subscribe(this);
}

SystemInfo::~SystemInfo() {
    // Unsubscribing comes first so that no start request can queue a new poll behind the stop. The
    // stop must finish while the members still exist, because the queued task captures this.
    _sessionController.unsubscribe(this);
    stopPolling();
}

void SystemInfo::onSessionControllerDisconnecting(const common::AttendedStopReason& /*reason*/) {
    _logger->info("session disconnected, stop sending system info");
    stopPolling();
}

void SystemInfo::onSessionControllerSystemInfoStartPollRequestReceived() {
    _logger->info("start sending system info");
    startPolling();
}

void SystemInfo::onSessionControllerSystemInfoStopPollRequestReceived() {
    _logger->info("stop sending system info");
    stopPolling();
}

void SystemInfo::startPolling() {
    // Raised before the task is queued: poll copies the flag into reschedule, so a false here
    // would end the polling after one run.
    _polling = true;
    platform::SystemParameters snapshot;
    snapshot.memoryUsage = _sources.reader->GetMemoryUsage();
    snapshot.logicalDrives = _sources.reader->GetLogicalDrives();
    platform::OperatingEnvironment environment = _sources.reader->GetOperatingEnvironmentData();
    // The name the user gave the computer, not the kernel's host name.
    environment.computerName = common::util::toWideString(_sources.hostName());
    snapshot.operatingEnvironment = std::move(environment);
    _sessionController.requestSendSystemInfo(snapshot);

    // A second start while polling adds a second poll beside the first; the
    // next stop ends both.
    _taskQueue->push([this](bool& reschedule, common::ITaskQueue::TaskId) { poll(reschedule); },
                     POLLING_FREQUENCY_IN_MILLISECONDS);
}

void SystemInfo::poll(bool& reschedule) {
    // The sampler's figure is scaled to percent: 0.125 goes out as 12.5.
    _sessionController.requestSendProcessorUsage(_sources.processorUsage->Poll() * 100.0);
    _sessionController.requestSendProcessPerformanceInfos(_sources.processMetrics->Poll());
    _sessionController.requestSendNetworkUsage(_sources.networkUsage->Poll());
    // Only the memory use is filled in; drives and operating environment went out with the
    // snapshot at the start.
    platform::SystemParameters memory;
    memory.memoryUsage = _sources.reader->GetMemoryUsage();
    _sessionController.requestSendSystemInfo(memory);
    // Decided at the end of the run, so a stop that came earlier ends the task here. Two tasks
    // from a double start read the same flag and end together.
    reschedule = _polling;
}

void SystemInfo::stopPolling() {
    // The flag must fall before the flush: a poll that still saw true would reschedule itself, and
    // hasTask() would stay true.
    _polling = false;
    _taskQueue->flush([this] { return _taskQueue->hasTask(); }, false);
}

}  // namespace quillon::service
