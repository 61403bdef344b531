#pragma once

#include "macos/appkit/Application.h"
#include "macos/appkit/WindowResource.h"

#include <functional>
#include <memory>
#include <string>

namespace macos {

// Menu resources are small JSON files in the bundle's resources folder,
// "<name>.menu.json", the main menu nib of an application:
//
//   {"delegate": "XJAppDelegate",
//    "menu": {"title": "Main Menu", "outlet": "mainMenu", "items": [
//        {"title": "Quillon", "submenu": {"title": "Quillon", "items": [
//            {"title": "About", "action": "orderFrontStandardAboutPanel:"},
//            {"separator": true},
//            {"title": "Quit", "action": "terminate:", "key": "q"}]}}]}}
//
// Loading one (loadNibNamed:owner: with no owner) makes an object of the
// "delegate" class, a class made known with registerApplicationDelegateClass,
// fills its outlets that menus and items name with "outlet", and installs the
// two as the application's delegate and main menu. "menus" holds further
// menus, reached only through outlets (a status item's menu), which the
// application keeps as it keeps the main menu. An item may have "title",
// "action", "key", "enabled", "hidden", "outlet", "separator" and "submenu";
// a menu "title", "outlet" and "items". An item's action goes to the
// delegate when the delegate offers an action of that name
// (ResourceConnections::menuAction), else to the application. Read strictly,
// as window resources are: an unknown member, class or outlet, or a value of
// the wrong type, makes the resource broken, and a broken resource installs
// nothing.
//
// Whether it loaded; `problem`, when given, says why not.
bool loadMenuResource(const std::string& name, std::string* problem = nullptr);
bool loadMenuResourceText(const std::string& name, const std::string& text, std::string* problem = nullptr);
std::string menuResourcePath(const std::string& name);

void registerApplicationDelegateClass(const std::string& name,
                                      std::function<std::shared_ptr<IApplicationDelegate>()> make);

}  // namespace macos
