#pragma once

#include "common/logging/ILogger.h"
#include "common/permissions/IPermissionRequester.h"
#include "macos/ProcessInfo.h"
#include "macos/appkit/Application.h"
#include "macos/appkit/Menu.h"
#include "ui/MainWindowControllerProtocol.h"
#include "ui/MainWindowStyle.h"

#include <memory>
#include <string>

namespace ui {
class LocalizationWrapper;
}  // namespace ui

namespace quillon::unattended {
class XJPermissionWindowController;
}  // namespace quillon::unattended

namespace quillon::ui {

// The attended user interface's application delegate, made by the menu
// resource "XJMainMenu": keeps the system and the display awake while the
// process runs, makes the main window and the permission window, localises
// the menu bar, and turns a Quit into a request to close the main window.
// Main thread only.
class XJAppDelegate : public macos::IApplicationDelegate {
public:
    // The class name menu resources know it by.
    static constexpr const char* kClassName = "XJAppDelegate";
    // Makes the class known to menu resources; once is enough.
    static void registerClass();

    XJAppDelegate();
    ~XJAppDelegate() override;

    void applicationDidFinishLaunching() override;
    void applicationWillTerminate() override;
    // AppKit never ends the process: Quit asks the main window to close.
    macos::TerminateReply applicationShouldTerminate() override;
    bool applicationShouldTerminateAfterLastWindowClosed() override { return false; }
    void connectResource(macos::ResourceConnections& connections) override;

    // The localisation and the main window of the style, shown, with the
    // menu localised.
    virtual std::shared_ptr<::ui::MainWindowControllerProtocol> createMainWindowController(const std::string& language,
                                                                                         MainWindowStyle style);
    // The permission window, which takes the requester over.
    virtual void createPermissionRequesterController(std::unique_ptr<common::IPermissionRequester> requester);
    virtual void destroyMainWindowController();

    // The menu's title and its items' titles, through the submenus, by the
    // menu table; titles that are no key of it stay.
    static void localizeMenu(macos::Menu& menu, const ::ui::LocalizationWrapper& localization);
    static std::string localize(const std::string& key, const ::ui::LocalizationWrapper& localization);

    const std::shared_ptr<::ui::MainWindowControllerProtocol>& mainWindowController() const {
        return _mainWindowController;
    }
    const macos::ActivityToken& activity() const { return _activity; }
    std::shared_ptr<macos::Menu> mainMenu() const { return _mainMenu.lock(); }
    const std::shared_ptr<unattended::XJPermissionWindowController>& permissionWindowController() const {
        return _permissionWindowController;
    }
    const std::shared_ptr<::ui::LocalizationWrapper>& localization() const { return _localization; }

private:
    std::unique_ptr<common::ILogger> _logger;
    std::shared_ptr<::ui::MainWindowControllerProtocol> _mainWindowController;
    macos::ActivityToken _activity;
    std::weak_ptr<macos::Menu> _mainMenu;
    std::shared_ptr<unattended::XJPermissionWindowController> _permissionWindowController;
    std::shared_ptr<::ui::LocalizationWrapper> _localization;
};

}  // namespace quillon::ui
