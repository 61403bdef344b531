/*
 * Connects the application's life cycle with its windows and menu. The menu resource creates the
 * delegate through the registered class and connects the main menu to it.
 * createMainWindowController() then loads the localisation, builds the window of the wanted style
 * and translates the menu; the permission window takes its texts from the same localisation, so
 * the main window should come first. A Quit is passed to the main window as a close request, and
 * the termination itself is refused.
 */
#include "ui/cocoa/XJAppDelegate.h"

#include "macos/appkit/MenuResource.h"
#include "ui/LocalizationWrapper.h"
#include "ui/MainWindowController.h"
#include "ui/cocoa/XJMainWindowController.h"
#include "unattended/sharedui/XJPermissionWindowController.h"

#include <map>

namespace quillon::ui {

namespace {

// The user-initiated activity flags with idle display sleep disabled:
// neither the system nor the display sleeps while the process runs.
constexpr std::uint64_t kActivityOptions = macos::kActivityIdleDisplaySleepDisabled | macos::kActivityUserInitiated;
constexpr const char* kActivityReason = "support tool";

constexpr const char* kLegacyWindowResource = "XJMainWindowController";
constexpr const char* kChatWindowResource = "MainWindowController";
constexpr const char* kPermissionWindowResource = "XJPermissionWindowController";

// The menu resource's item titles and the catalogue's ids for them.
const std::map<std::string, int>& menuTable() {
    // Titles are looked up by exact match, so a key has to equal the resource's title letter for
    // letter; a title without an entry appears on screen as it is.
    static const std::map<std::string, int> table{
        {"UITX_PRODUCT_ABOUT", 18}, {"UITX_HIDE_PRODUCT", 30},      {"UITX_HIDE_OTHERS", 11},
        {"UITX_SHOW_ALL", 77},      {"UITX_QUIT_PRODUCT", 93},      {"UITX_MENU_FILE", 94},
        {"UITX_MENU_CLOSE", 39},    {"UITX_MENU_SAVE", 92},         {"UITX_MENU_SAVE_AS", 81},
        {"UITX_EDIT_EDIT", 57},     {"UITX_EDIT_UNDO", 2},          {"UITX_EDIT_REDO", 21},
        {"UITX_EDIT_CUT", 68},      {"UITX_EDIT_COPY", 22},         {"UITX_EDIT_PASTE", 78},
        {"UITX_EDIT_DELETE", 108},  {"UITX_EDIT_SELECTALL", 73},    {"UITX_MENU_VIEW", 4},
        {"UITX_SHOW_TOOLBAR", 105}, {"UITX_HIDE_TOOLBAR", 40},      {"UITX_MENU_WINDOW", 28},
        {"UITX_MINIMIZE", 37},      {"UITX_ZOOM", 33},              {"UITX_BRINT_ALL_TO_FRONT", 54},
        {"UITX_HELP", 114},         {"UITX_OPEN_LOG_FILE", 97},
    };
    return table;
}

}  // namespace

void XJAppDelegate::registerClass() {
    // The factory runs when a resource names the class, so registration has to come before the
    // menu resource is loaded.
    macos::registerApplicationDelegateClass(kClassName, [] { return std::make_shared<XJAppDelegate>(); });
}

XJAppDelegate::XJAppDelegate() : _logger(common::ILogger::create("XJAppDelegate")) {}

XJAppDelegate::~XJAppDelegate() {
    // The qualified name makes it plain that this class's own version runs: during destruction an
    // override in a derived class is no longer reached.
    XJAppDelegate::destroyMainWindowController();
}

void XJAppDelegate::applicationDidFinishLaunching() {
    _activity = macos::beginActivity(kActivityOptions, kActivityReason);
}

void XJAppDelegate::applicationWillTerminate() {
    macos::endActivity(_activity);
    // Dropping the token after the end leaves activity() without a reference to an activity that
    // is over.
    _activity.reset();
}

macos::TerminateReply XJAppDelegate::applicationShouldTerminate() {
    // Before the main window is made, or after it was destroyed, a Quit has no effect.
    if (_mainWindowController) {
        _mainWindowController->closeWindow();
    }
    return macos::TerminateReply::Cancel;
}

void XJAppDelegate::connectResource(macos::ResourceConnections& connections) {
    connections.outlet("mainMenu", _mainMenu);
}

std::shared_ptr<::ui::MainWindowControllerProtocol> XJAppDelegate::createMainWindowController(
    const std::string& language, MainWindowStyle style) {
    // Set before any window is made, because the window, the menu and later the permission window
    // all draw their texts from it.
    _localization = std::make_shared<::ui::LocalizationWrapper>(language);
    std::shared_ptr<macos::WindowController> window;
    if (style == MainWindowStyle::Legacy) {
        auto legacy = XJMainWindowController::create(kLegacyWindowResource);
        // Both pointers share one controller: the member knows it by the protocol, the local one
        // as a WindowController, which the load check below needs.
        window = legacy;
        _mainWindowController = legacy;
    } else {
        auto chat = ::ui::MainWindowController::create(kChatWindowResource);
        window = chat;
        _mainWindowController = chat;
    }
    _mainWindowController->setLocalizationWithLoc(_localization);
    _mainWindowController->showWindow();
    // A failed load is only logged; the caller still receives the controller, so a non-null result
    // does not prove that a window is on screen.
    if (window->window() == nullptr) {
        _logger->error("The main window could not be loaded: %s", window->loadProblem().c_str());
    }
    // The delegate holds the menu weakly, so the translation is skipped if no menu was connected
    // or it is already gone.
    if (const auto menu = _mainMenu.lock()) {
        localizeMenu(*menu, *_localization);
    }
    return _mainWindowController;
}

void XJAppDelegate::createPermissionRequesterController(std::unique_ptr<common::IPermissionRequester> requester) {
    // Without a localisation every text comes out empty, but the window is still made.
    const auto text = [this](int id) { return _localization ? _localization->getLocMessage(id) : std::string(); };
    auto texts = unattended::PermissionWindowTexts::fromCatalogue(text);
    _permissionWindowController = std::make_shared<unattended::XJPermissionWindowController>(
        kPermissionWindowResource, std::move(requester), std::move(texts));
    _permissionWindowController->showWindow();
}

void XJAppDelegate::destroyMainWindowController() {
    _mainWindowController.reset();
}

// Works in place and depth first: each item is translated before its submenu, whose own title is
// handled by the recursive call.
void XJAppDelegate::localizeMenu(macos::Menu& menu, const ::ui::LocalizationWrapper& localization) {
    menu.setTitle(localize(menu.title(), localization));
    for (const auto& item : menu.itemArray()) {
        item->setTitle(localize(item->title(), localization));
        if (const auto& submenu = item->submenu()) {
            localizeMenu(*submenu, localization);
        }
    }
}

std::string XJAppDelegate::localize(const std::string& key, const ::ui::LocalizationWrapper& localization) {
    const auto& table = menuTable();
    const auto found = table.find(key);
    // "UITX_QUIT_PRODUCT", for example, gives the catalogue's message 93, while a title such as
    // "Tools" has no entry and comes back unchanged.
    return found == table.end() ? key : localization.getLocMessage(found->second);
}

}  // namespace quillon::ui
