/*
 * Starts the attended user interface by handing its settings and a role object to the shared
 * runUiRole. The role builds the window layer, installs the factory that later creates the
 * application, and drops the window layer when told to.
 */
#include "ui/AttendedUiMacMain.h"

#include "ui/application/UiApplication.h"
#include "ui/cocoa/ConversationCommand.h"
#include "ui/view/CocoaAppletUiProvider.h"

#include "common/params/IParams.h"
#include "common/uihandler/UiRoleMain.h"
#include "common/util/Utf.h"

#include <memory>

namespace {

// The attended user interface's window layer: the status window, or the
// chat window when "ChatEnabled" is set.
class AttendedUiRole final : public common::uihandler::IUiRole {
public:
    void makeWindowLayer(const common::uihandler::UiRoleServices& services) override {
        // Without the parameter the default is false, which gives the legacy status window.
        const auto style = services.params.getValueAs<bool>("ChatEnabled", false) ? quillon::ui::MainWindowStyle::Chat
                                                                                  : quillon::ui::MainWindowStyle::Legacy;
        _provider =
            quillon::ui::CocoaAppletUiProvider::create(common::util::toWideString(services.locale), services.scheduler, style);
        quillon::ui::registerConversationCommand();
        // The factory captures a plain pointer, because the role keeps ownership. The application
        // uses that pointer even in its destructor, so it must be gone before releaseWindowLayer
        // resets the provider.
        quillon::ui::IAppletUiProvider* provider = _provider.get();
        common::IApplication::createDelegate = [provider](const common::IApplication::Arguments& arguments,
                                                          common::ITaskScheduler& scheduler, common::IParams& params,
                                                          IQtPlatform*) -> std::unique_ptr<common::IApplication> {
            return std::make_unique<quillon::ui::UiApplication>(arguments, scheduler, params, provider);
        };
    }

    void releaseWindowLayer() override { _provider.reset(); }

private:
    std::unique_ptr<quillon::ui::IAppletUiProvider> _provider;
};

}  // namespace

int AttendedUiMacMain(int argc, char** argv) {
    common::uihandler::UiRoleSettings settings;
    settings.applicationName = "UI";
    settings.defaultWorkingFolder = common::uihandler::UiRoleSettings::Folder::MainFolder;
    settings.parameterFile = "params.json";
    settings.logRoute = common::uihandler::UiRoleSettings::LogRoute::LoggerProcess;
    settings.controlSocketName = "AttendedUi";
    // Lives on this frame until runUiRole returns, so the role outlasts the whole run.
    AttendedUiRole role;
    return common::uihandler::runUiRole(argc, argv, settings, role);
}
