#pragma once

#include <rapidjson/document.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace macos {

class Menu;

// An item of a headless menu (NSMenuItem): its title, key equivalent and
// action, or a separator; an item may open a submenu instead.
class MenuItem {
public:
    MenuItem(std::string title, std::string action, std::string keyEquivalent);
    static std::shared_ptr<MenuItem> separatorItem();

    const std::string& title() const { return _title; }
    void setTitle(const std::string& title) { _title = title; }
    const std::string& action() const { return _action; }
    const std::string& keyEquivalent() const { return _keyEquivalent; }
    bool isSeparatorItem() const { return _separator; }
    bool isEnabled() const { return _enabled; }
    void setEnabled(bool enabled) { _enabled = enabled; }
    // A hidden item is not shown, and the user cannot choose it.
    bool isHidden() const { return _hidden; }
    void setHidden(bool hidden) { _hidden = hidden; }
    const std::shared_ptr<Menu>& submenu() const { return _submenu; }
    void setSubmenu(std::shared_ptr<Menu> submenu) { _submenu = std::move(submenu); }
    // A target of the item's own for its action; without one the action
    // goes to the application.
    void setTarget(std::function<void()> target) { _target = std::move(target); }

    // The user chooses the item: an enabled item in sight with an action
    // sends it. Whether anything took it.
    bool perform();

    void describe(rapidjson::Value& out, rapidjson::Document::AllocatorType& allocator) const;

private:
    std::string _title;
    std::string _action;
    std::string _keyEquivalent;
    bool _separator = false;
    bool _enabled = true;
    bool _hidden = false;
    std::shared_ptr<Menu> _submenu;
    std::function<void()> _target;
};

// A headless menu (NSMenu): a title and its items in order. Main thread
// only.
class Menu {
public:
    explicit Menu(std::string title = std::string()) : _title(std::move(title)) {}

    const std::string& title() const { return _title; }
    void setTitle(const std::string& title) { _title = title; }
    const std::vector<std::shared_ptr<MenuItem>>& itemArray() const { return _items; }
    void addItem(std::shared_ptr<MenuItem> item) { _items.push_back(std::move(item)); }

    // The item reached by the titles, one per level, through the submenus;
    // null when a title is not found.
    std::shared_ptr<MenuItem> itemAtPath(const std::vector<std::string>& titles) const;

    // "title" and "items" (each "title", "action", "key", "enabled",
    // "hidden", "separator" and "submenu").
    void describe(rapidjson::Value& out, rapidjson::Document::AllocatorType& allocator) const;

private:
    std::string _title;
    std::vector<std::shared_ptr<MenuItem>> _items;
};

}  // namespace macos
