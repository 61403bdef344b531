#include "service/initializer/ISessionInitializer.h"

#include "common/logging/ILogger.h"

namespace quillon::service {

namespace {

// The session's initialisation by PIN code is not part of this build yet: a
// service started without a session id and web-socket address cannot begin.
class SessionInitializer final : public ISessionInitializer {
public:
    explicit SessionInitializer(std::unique_ptr<common::ILogger> logger) : _logger(std::move(logger)) {}

    bool requestSessionInit(const std::string& /*websiteUrl*/, const std::string& /*pinCode*/,
                            Callback /*callback*/) override {
        _logger->error("Session initialization by PIN code is not part of this build");
        return false;
    }

private:
    std::unique_ptr<common::ILogger> _logger;
};

}  // namespace

std::unique_ptr<ISessionInitializer> ISessionInitializer::create(
    std::shared_ptr<extension::EventLoopEnvironment> /*environment*/, QtCorePlatform& /*platform*/,
    interprocess::IIpcController& /*ipcController*/, std::unique_ptr<common::ILogger> logger) {
    return std::make_unique<SessionInitializer>(std::move(logger));
}

}  // namespace quillon::service
