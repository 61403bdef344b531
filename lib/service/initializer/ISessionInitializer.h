#pragma once

#include "common/helper/Stoppable.h"
#include "network/http/HTTPStatusCode.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

class QtCorePlatform;

namespace common {
class ILogger;
class ITaskQueue;
}  // namespace common

namespace extension {
class EventLoopEnvironment;
}  // namespace extension

namespace interprocess {
class IIpcController;
}  // namespace interprocess

namespace quillon::service {

// Turns the session PIN code into a session: asks the backend's website for
// the session id and the web-socket address of the session.
class ISessionInitializer : public common::Stoppable {
public:
    // 201 with the two values when the backend accepted the PIN code, 0 for
    // every failure.
    using Callback = std::function<void(const network::HTTPStatusCode& status, const std::string& websocketUrl,
                                        const std::string& sessionId)>;

    // A request that a proxy refused for want of credentials waits for the
    // user's answer at most `proxyAnswerLimit`, on the queue's time, then
    // fails. The platform and the IPC controller outlive the initialiser.
    static std::unique_ptr<ISessionInitializer> create(std::shared_ptr<extension::EventLoopEnvironment> environment,
                                                       QtCorePlatform& platform,
                                                       interprocess::IIpcController& ipcController,
                                                       std::unique_ptr<common::ITaskQueue> queue,
                                                       std::chrono::milliseconds proxyAnswerLimit,
                                                       std::unique_ptr<common::ILogger> logger);

    ~ISessionInitializer() override = default;

    // False when nothing was sent: the callback is never called. Otherwise
    // the callback comes once, later, on the main thread, unless the
    // initialiser goes first.
    virtual bool requestSessionInit(const std::string& websiteUrl, const std::string& pinCode,
                                    Callback callback) = 0;
};

}  // namespace quillon::service
