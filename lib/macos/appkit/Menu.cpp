/*
 * Carries out a menu item's choice, finds items by their titles and describes a menu tree as JSON.
 * A chosen item runs its own target if it has one, else its action goes to the application. Menu
 * and MenuItem describe each other in turn, so the recursion follows the submenus down to items
 * without one.
 */
#include "macos/appkit/Menu.h"

#include "macos/appkit/Application.h"

namespace macos {

namespace {

rapidjson::Value text(const std::string& value, rapidjson::Document::AllocatorType& allocator) {
    // Given the allocator, RapidJSON copies the text, so the description does not depend on the
    // menu living on. The explicit size keeps embedded NULs.
    return rapidjson::Value(value.data(), static_cast<rapidjson::SizeType>(value.size()), allocator);
}

}  // namespace

MenuItem::MenuItem(std::string title, std::string action, std::string keyEquivalent)
    : _title(std::move(title)), _action(std::move(action)), _keyEquivalent(std::move(keyEquivalent)) {}

std::shared_ptr<MenuItem> MenuItem::separatorItem() {
    auto item = std::make_shared<MenuItem>(std::string(), std::string(), std::string());
    item->_separator = true;
    item->_enabled = false;
    return item;
}

bool MenuItem::perform() {
    if (!_enabled || _hidden || _separator || _action.empty()) {
        return false;
    }
    if (_target) {
        // The call runs on a copy, so a target that replaces itself through setTarget() does not
        // destroy the function being executed.
        const std::function<void()> target = _target;
        target();
        return true;
    }
    return Application::shared().sendAction(_action);
}

void MenuItem::describe(rapidjson::Value& out, rapidjson::Document::AllocatorType& allocator) const {
    out.SetObject();
    out.AddMember("title", text(_title, allocator), allocator);
    out.AddMember("action", text(_action, allocator), allocator);
    out.AddMember("key", text(_keyEquivalent, allocator), allocator);
    out.AddMember("enabled", _enabled, allocator);
    out.AddMember("hidden", _hidden, allocator);
    out.AddMember("separator", _separator, allocator);
    if (_submenu) {
        rapidjson::Value submenu;
        _submenu->describe(submenu, allocator);
        // AddMember moves the value into the object and leaves the local one null, so it must be
        // filled first.
        out.AddMember("submenu", submenu, allocator);
    }
}

// Walks one level per title: {"File", "Open"} finds "File" here, then "Open" in its submenu. Among
// equal titles the first wins, and an empty path gives null.
std::shared_ptr<MenuItem> Menu::itemAtPath(const std::vector<std::string>& titles) const {
    const Menu* menu = this;
    std::shared_ptr<MenuItem> found;
    for (const std::string& title : titles) {
        if (menu == nullptr) {
            return nullptr;
        }
        found.reset();
        for (const auto& item : menu->_items) {
            if (!item->isSeparatorItem() && item->title() == title) {
                found = item;
                break;
            }
        }
        if (!found) {
            return nullptr;
        }
        // Null for an item without a submenu. That is fine after the last title; with another
        // title to come, the next round returns null.
        menu = found->submenu().get();
    }
    return found;
}

void Menu::describe(rapidjson::Value& out, rapidjson::Document::AllocatorType& allocator) const {
    out.SetObject();
    out.AddMember("title", text(_title, allocator), allocator);
    rapidjson::Value items(rapidjson::kArrayType);
    for (const auto& item : _items) {
        rapidjson::Value one;
        item->describe(one, allocator);
        items.PushBack(one, allocator);
    }
    out.AddMember("items", items, allocator);
}

}  // namespace macos
