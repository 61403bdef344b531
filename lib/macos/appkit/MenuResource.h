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
// fills its outlets that menus name with "outlet", and installs the two as
// the application's delegate and main menu. An item may have "title",
// "action", "key", "enabled", "separator" and "submenu"; a menu "title",
// "outlet" and "items". Read strictly, as window resources are: an unknown
// member, class or outlet, or a value of the wrong type, makes the resource
// broken, and a broken resource installs nothing.
//
// Whether it loaded; `problem`, when given, says why not.
bool loadMenuResource(const std::string& name, std::string* problem = nullptr);
bool loadMenuResourceText(const std::string& name, const std::string& text, std::string* problem = nullptr);
std::string menuResourcePath(const std::string& name);

void registerApplicationDelegateClass(const std::string& name,
                                      std::function<std::shared_ptr<IApplicationDelegate>()> make);

}  // namespace macos
