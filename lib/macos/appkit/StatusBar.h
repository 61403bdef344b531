#pragma once

#include <rapidjson/document.h>

#include <memory>
#include <string>
#include <vector>

namespace macos {

class Menu;

// An item of the system status bar (NSStatusItem): its image, its
// highlight mode and the menu it opens. It stays in the bar while its owner
// keeps it.
class StatusItem {
public:
    explicit StatusItem(double length) : _length(length) {}

    double length() const { return _length; }
    const std::string& image() const { return _image; }
    // By its name among the bundle's images, as imageNamed: takes it.
    void setImage(const std::string& name) { _image = name; }
    bool highlightMode() const { return _highlightMode; }
    void setHighlightMode(bool highlight) { _highlightMode = highlight; }
    const std::shared_ptr<Menu>& menu() const { return _menu; }
    void setMenu(std::shared_ptr<Menu> menu) { _menu = std::move(menu); }

    // "length", "image", "highlightMode" and "menu" (a menu model, or null).
    void describe(rapidjson::Value& out, rapidjson::Document::AllocatorType& allocator) const;

private:
    double _length;
    std::string _image;
    bool _highlightMode = false;
    std::shared_ptr<Menu> _menu;
};

// The system status bar (NSStatusBar systemStatusBar): the items made in it,
// oldest first, as long as their owners keep them. Main thread only.
class StatusBar {
public:
    static constexpr double kVariableStatusItemLength = -1.0;

    static StatusBar& systemStatusBar();

    std::shared_ptr<StatusItem> statusItemWithLength(double length);
    void removeStatusItem(const std::shared_ptr<StatusItem>& item);
    // The items still kept.
    std::vector<std::shared_ptr<StatusItem>> items() const;

    // Empty again (tests).
    void reset() { _items.clear(); }

private:
    std::vector<std::weak_ptr<StatusItem>> _items;
};

}  // namespace macos
