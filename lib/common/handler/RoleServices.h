#pragma once

// What the process skeleton takes from the subsystems that build on the
// process runtime: the network layer's event loop, the Qt platform adapter
// with its process controllers, and the in-house base runtime. A service is
// empty until its subsystem is part of the build; the skeleton calls them at
// the points where a role needs them, so wiring a subsystem in changes only
// this file's implementation.

#include "common/localsocket/ILocalSocketMessageEngine.h"
#include "common/logging/ILogger.h"

#include <memory>
#include <string>
#include <vector>

class IProcess;
class QtCorePlatform;

namespace extension {
class EventLoopEnvironment;
}  // namespace extension

namespace common {
class IHttpExchangeFactory;
class ITaskScheduler;
namespace credentialstorage {
class ICredentialStorage;
}  // namespace credentialstorage
namespace metrics {
class IMetricsCollector;
}  // namespace metrics
}  // namespace common

namespace common::handler {

// The asynchronous network layer's environment with its polled event loop.
std::shared_ptr<extension::EventLoopEnvironment> createNetworkEnvironment();
// Runs the network completions that are ready, without waiting.
void pollNetworkEventLoop(extension::EventLoopEnvironment* environment);

// The Qt platform adapter and its event-loop thread.
std::shared_ptr<QtCorePlatform> createQtCorePlatform(const std::shared_ptr<ITaskScheduler>& scheduler,
                                                     credentialstorage::ICredentialStorage& credentials,
                                                     const std::string& programPath, const std::string& language);
// Engines to the logger process over the adapter's local sockets; none
// without the adapter.
LocalSocketEngineFactory localSocketEngines(QtCorePlatform* platform);
// The adapter's web sockets report to the collector while it lives.
void setMetricsCollector(QtCorePlatform* platform, const std::shared_ptr<metrics::IMetricsCollector>& collector);

// The HTTP exchanges of the log upload's token request, over the platform
// adapter's queries; none without the adapter. Released before the adapter.
std::unique_ptr<IHttpExchangeFactory> createHttpExchangeFactory(QtCorePlatform* platform);

// A detached program started and watched by the platform adapter (started
// again whenever it is found gone); none without the adapter. Released before
// the adapter.
std::shared_ptr<IProcess> startDetachedProcess(QtCorePlatform* platform, const std::wstring& program,
                                               const std::vector<std::wstring>& arguments);
// Sends the program SIGTERM.
void terminateProcess(IProcess* process);

// The in-house base runtime and the bridge of its log into the program's
// logger under "ScreenServer", at the in-house level of the given level. The
// clean-up deletes the in-house logger and then stops the runtime.
bool initInHouseRuntime();
bool initInHouseRuntimeLogger(ILogger::Level level);
void cleanupInHouseRuntime();

}  // namespace common::handler
