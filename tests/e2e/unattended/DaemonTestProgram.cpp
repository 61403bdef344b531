// The unattended daemon's executable with a scripted session controller in
// place of the backend's: once the backend connection is asked for, it waits
// for the file that the parameter "TestStopFile" names and ends the daemon
// for the stop type whose number the file holds, as the session controller
// reports the end it decided on.
#include "unattended/daemon/UnattendedApplication.h"

#include "common/handler/ServiceRoleMain.h"
#include "common/params/IParams.h"

#include <fstream>
#include <string>

#include <unistd.h>

namespace {

using namespace quillon::unattended;

class ScriptedSessionController final : public ISessionController {
public:
    explicit ScriptedSessionController(SessionControllerParts parts) : _parts(std::move(parts)) {}

    void startSession(const std::string&) override {
        const std::string file = _parts.params.getValue("TestStopFile", "");
        _parts.queue->push(
            [this, file](bool& reschedule, common::ITaskQueue::TaskId) {
                reschedule = file.empty() || ::access(file.c_str(), F_OK) != 0;
                if (!reschedule && hasDelegate()) {
                    int type = 0;
                    std::ifstream(file) >> type;
                    getDelegate()->onSessionControllerDone(
                        common::UnattendedStopReason(static_cast<common::UnattendedStopReasonType>(type)));
                }
            },
            50);
    }
    void startUnattendedUpdateChecking() override {}
    void rcSessionStarted() override {}
    void rcSessionEnded() override {}
    void stopSession(common::UnattendedStopReasonType) override {}
    void requestReconnect() override {}
    void allPermissionsAreGranted() override {}
    void onFatalErrorOccured(const std::string&) override {}

private:
    SessionControllerParts _parts;
};

}  // namespace

int main(int argc, char** argv) {
    auto factories = UnattendedComponentFactories::system();
    factories.sessionController = [](SessionControllerParts parts) -> std::unique_ptr<ISessionController> {
        return std::make_unique<ScriptedSessionController>(std::move(parts));
    };
    common::IApplication::extendedCreateDelegate = makeDaemonFactory(std::move(factories));
    return common::handler::runServiceRole(argc, argv, helper::ApplicationType::Unattended);
}
