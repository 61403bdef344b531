#pragma once

#include "macos/appkit/Window.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace macos {

class Menu;
class MenuItem;

// What a window resource's owner (the nib's File's Owner) offers to be
// connected: outlets, filled with the view of that name (weak, of the
// outlet's class), and actions, which controls of the resource send.
class ResourceConnections {
public:
    template <typename ViewClass>
    void outlet(const std::string& name, std::weak_ptr<ViewClass>& slot) {
        _outlets[name] = [&slot](const std::shared_ptr<View>& view) {
            auto typed = std::dynamic_pointer_cast<ViewClass>(view);
            if (!typed) {
                return false;
            }
            slot = typed;
            return true;
        };
    }
    void action(const std::string& name, Control::Action action) { _actions[name] = std::move(action); }
    // A menu outlet, a menu item outlet and a menu item's action in the
    // owner, for menu resources (MenuResource.h).
    void outlet(const std::string& name, std::weak_ptr<Menu>& slot) {
        _menuOutlets[name] = [&slot](const std::shared_ptr<Menu>& menu) { slot = menu; };
    }
    void outlet(const std::string& name, std::weak_ptr<MenuItem>& slot) {
        _menuItemOutlets[name] = [&slot](const std::shared_ptr<MenuItem>& item) { slot = item; };
    }
    void menuAction(const std::string& name, std::function<void()> action) { _menuActions[name] = std::move(action); }

    // Fills the menu outlet; false when the owner has none of the name.
    bool connectMenu(const std::string& name, const std::shared_ptr<Menu>& menu) const {
        const auto found = _menuOutlets.find(name);
        if (found == _menuOutlets.end()) {
            return false;
        }
        found->second(menu);
        return true;
    }
    bool hasMenuOutlet(const std::string& name) const { return _menuOutlets.count(name) != 0; }
    bool connectMenuItem(const std::string& name, const std::shared_ptr<MenuItem>& item) const {
        const auto found = _menuItemOutlets.find(name);
        if (found == _menuItemOutlets.end()) {
            return false;
        }
        found->second(item);
        return true;
    }
    bool hasMenuItemOutlet(const std::string& name) const { return _menuItemOutlets.count(name) != 0; }
    // The owner's action of the name; empty when the owner has none (the
    // action then goes to the application).
    std::function<void()> menuActionOf(const std::string& name) const {
        const auto found = _menuActions.find(name);
        return found == _menuActions.end() ? std::function<void()>() : found->second;
    }

private:
    friend class WindowResourceLoader;

    // Fills the outlet; false when the view is not of the outlet's class.
    using Connect = std::function<bool(const std::shared_ptr<View>&)>;
    std::map<std::string, Connect> _outlets;
    std::map<std::string, Control::Action> _actions;
    std::map<std::string, std::function<void(const std::shared_ptr<Menu>&)>> _menuOutlets;
    std::map<std::string, std::function<void(const std::shared_ptr<MenuItem>&)>> _menuItemOutlets;
    std::map<std::string, std::function<void()>> _menuActions;
};

// Window resources are small JSON files in the bundle's resources folder,
// "<name>.window.json":
//
//   {"title": "Permissions", "level": 0,
//    "content": {"kind": "view", "subviews": [
//        {"kind": "text", "outlet": "heading"},
//        {"kind": "stack", "id": "row", "vertical": false, "subviews": [
//            {"kind": "image", "outlet": "status", "image": "Cross"},
//            {"kind": "button", "outlet": "open", "title": "Open", "action": "open:"}]}]}}
//
// Every view has a "kind" ("view", "stack", "button", "text", "secureText",
// "image", "player", "scroll", "visualEffect", "progress", "textView",
// "table", "tableCell", or one registered later) and may have "id" (its
// name in dumps; the outlet's name by default), "outlet", "hidden",
// "width", "height", "padding", "subviews"; controls "enabled", "value" and
// "action"; buttons "title" and "image"; image views "image"; stacks
// "vertical"; text views "editable" and "value"; tables "columns", "cells"
// and "visibleHeight" (TableView.h). The window may have "title" and
// "level".
// A resource is read strictly: an unknown member, kind, outlet or action, a
// value of the wrong type, or an outlet whose view is not of its class makes
// it broken, and a broken resource connects nothing.
struct LoadedWindow {
    std::unique_ptr<Window> window;  // null when missing or broken
    std::string problem;             // what is wrong, for the owner's log
};
LoadedWindow loadWindowResource(const std::string& name, ResourceConnections& connections);
// The same from a resource's text (tests, and resources made in code).
LoadedWindow loadWindowResourceText(const std::string& name, const std::string& text,
                                    ResourceConnections& connections);
// The file the resource is read from.
std::string windowResourcePath(const std::string& name);

// A view resource ("<name>.view.json", a view controller's nib) is one view
// object as a window resource's "content" is, read as strictly.
struct LoadedView {
    std::shared_ptr<View> view;  // null when missing or broken
    std::string problem;
};
LoadedView loadViewResource(const std::string& name, ResourceConnections& connections);
LoadedView loadViewResourceText(const std::string& name, const std::string& text, ResourceConnections& connections);
std::string viewResourcePath(const std::string& name);

// A view made afresh from its description in a resource, as a table makes
// its cells from their prototypes: a root table cell fills its own outlets
// (TableCellView::connectResource) from the description's "outlet"s. Null
// when the description is broken.
std::shared_ptr<View> makeViewFromResource(const rapidjson::Value& description, std::string* problem = nullptr);

// Makes a further kind of view known to the resources (a window's own cell
// classes).
void registerViewKind(const std::string& kind, std::function<std::shared_ptr<View>()> make);

}  // namespace macos
