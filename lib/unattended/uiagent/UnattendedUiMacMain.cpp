/*
 * Describes the agent to the shared UI runner and supplies its window layer. UnattendedUiMacMain()
 * fills the settings and passes them with a role object to runUiRole(). makeWindowLayer() builds
 * the catalogue, then the provider, and installs the factory that creates the application around
 * that provider. The role owns both objects and the application only borrows the provider, so
 * releaseWindowLayer() belongs after the application's end.
 */
#include "unattended/uiagent/UnattendedUiMacMain.h"

#include "unattended/uiagent/application/UnattendedUiApplication.h"
#include "unattended/uiagent/cocoa/CocoaUnattendedUiProvider.h"

#include "common/localization/IMessageMap.h"
#include "common/params/IParams.h"
#include "common/scheduler/ITaskScheduler.h"
#include "common/uihandler/UiRoleMain.h"
#include "common/util/Utf.h"

#include <memory>

namespace {

// The agent's window layer: the message catalogue, made here, and the
// status-bar menu with its dialogs, on the queue "View".
class UnattendedUiRole final : public common::uihandler::IUiRole {
public:
    void makeWindowLayer(const common::uihandler::UiRoleServices& services) override {
        _messages = common::IMessageMap::create();
        _messages->loadMessageArray(0);
        _messages->setLanguageByCode(common::util::toWideString(services.locale).c_str());
        quillon::unattended::CocoaUnattendedUiProvider::PopupMenuItemStatus status;
        // A missing parameter counts as online; the application reads the same key with the same
        // default, so menu and application agree.
        status.joinSession = services.params.getValueAs<bool>("Offline", false);
        _provider = quillon::unattended::CocoaUnattendedUiProvider::create(
            *_messages, services.scheduler.getTaskQueue("View"), status);
        quillon::unattended::IUnattendedUiProvider* provider = _provider.get();
        // The lambda copies a raw pointer, and ownership stays with this role.
        common::IApplication::createDelegate = [provider](const common::IApplication::Arguments& arguments,
                                                          common::ITaskScheduler& scheduler, common::IParams& params,
                                                          IQtPlatform*) -> std::unique_ptr<common::IApplication> {
            return std::make_unique<quillon::unattended::UnattendedUiApplication>(arguments, scheduler, params,
                                                                                  provider);
        };
    }

    void releaseWindowLayer() override {
        // The provider was created from the catalogue, so it goes first.
        _provider.reset();
        _messages.reset();
    }

private:
    // Declared ahead of the provider: members are destroyed in reverse, which keeps the same order
    // without releaseWindowLayer().
    std::unique_ptr<common::IMessageMap> _messages;
    std::unique_ptr<quillon::unattended::IUnattendedUiProvider> _provider;
};

}  // namespace

int UnattendedUiMacMain(int argc, char** argv) {
    common::uihandler::UiRoleSettings settings;
    settings.applicationName = "UnattendedUI";
    settings.defaultWorkingFolder = common::uihandler::UiRoleSettings::Folder::UserWriteFolder;
    settings.parameterFile = "unattended.json";
    settings.parameterFileInMainFolder = true;
    settings.logRoute = common::uihandler::UiRoleSettings::LogRoute::JsonSink;
    settings.controlSocketName = "UnattendedUi";
    UnattendedUiRole role;
    return common::uihandler::runUiRole(argc, argv, settings, role);
}
