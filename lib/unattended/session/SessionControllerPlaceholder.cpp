/*
 * Accepts the calls of a session controller and does nothing with them, so a caller can hold a
 * valid ISessionController without any backend link, session or update being started.
 */
#include "unattended/session/ISessionController.h"

#include "unattended/applet/IAppletController.h"
#include "unattended/endpoints/IBackendEndpointCalls.h"
#include "unattended/update/IUpdateController.h"

#include "common/connection/IConnectionController.h"
#include "common/logging/ILogger.h"
#include "common/platform/AddressInfo.h"
#include "common/platform/SystemInformation.h"
#include "common/scheduler/ITaskQueue.h"

namespace quillon::unattended {
namespace {

class SessionControllerPlaceholder final : public ISessionController {
public:
    // Takes over the same parts as the real controller but calls none of them.
    explicit SessionControllerPlaceholder(SessionControllerParts parts) : _parts(std::move(parts)) {}

    void startSession(const std::string&) override {}
    void startUnattendedUpdateChecking() override {}
    void rcSessionStarted() override {}
    void allPermissionsAreGranted() override {}
    void onFatalErrorOccured(const std::string&) override {}

private:
    // Keeps the owned parts alive for as long as the placeholder lives.
    SessionControllerParts _parts;
};

}  // namespace

std::unique_ptr<ISessionController> createSessionControllerPlaceholder(SessionControllerParts parts) {
    return std::make_unique<SessionControllerPlaceholder>(std::move(parts));
}

}  // namespace quillon::unattended
