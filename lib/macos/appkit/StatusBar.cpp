/*
 * Keeps the list of status items and describes an item as JSON. The bar holds weak pointers, so an
 * item lasts only while someone else owns it, and readers must skip those that have gone.
 */
#include "macos/appkit/StatusBar.h"

#include "macos/appkit/Menu.h"

#include <algorithm>

namespace macos {

void StatusItem::describe(rapidjson::Value& out, rapidjson::Document::AllocatorType& allocator) const {
    out.SetObject();
    out.AddMember("length", _length, allocator);
    out.AddMember("image", rapidjson::Value(_image.c_str(), allocator), allocator);
    out.AddMember("highlightMode", _highlightMode, allocator);
    // A fresh value is JSON null, which stays when the item has no menu.
    rapidjson::Value menu;
    if (_menu) {
        _menu->describe(menu, allocator);
    }
    out.AddMember("menu", menu, allocator);
}

StatusBar& StatusBar::systemStatusBar() {
    static StatusBar bar;
    return bar;
}

// The caller must keep the returned pointer; dropping it takes the item out of the bar.
std::shared_ptr<StatusItem> StatusBar::statusItemWithLength(double length) {
    auto item = std::make_shared<StatusItem>(length);
    _items.push_back(item);
    return item;
}

// Also sweeps out items whose owners have gone. A null argument does only that sweep.
void StatusBar::removeStatusItem(const std::shared_ptr<StatusItem>& item) {
    _items.erase(std::remove_if(_items.begin(), _items.end(),
                                [&item](const std::weak_ptr<StatusItem>& kept) {
                                    const auto alive = kept.lock();
                                    return !alive || alive == item;
                                }),
                 _items.end());
}

std::vector<std::shared_ptr<StatusItem>> StatusBar::items() const {
    std::vector<std::shared_ptr<StatusItem>> alive;
    for (const auto& kept : _items) {
        if (auto item = kept.lock()) {
            alive.push_back(std::move(item));
        }
    }
    return alive;
}

}  // namespace macos
