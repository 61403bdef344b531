#include "macos/appkit/Window.h"

#include "macos/NotificationCenter.h"

#include <algorithm>

namespace macos {

namespace {

// The main thread's alone, as AppKit's windows are.
std::vector<Window*>& windows() {
    static std::vector<Window*> list;
    return list;
}

rapidjson::Value text(const std::string& value, rapidjson::Document::AllocatorType& allocator) {
    return rapidjson::Value(value.data(), static_cast<rapidjson::SizeType>(value.size()), allocator);
}

}  // namespace

Window::Window(std::string identifier) : _identifier(std::move(identifier)) {
    windows().push_back(this);
}

Window::~Window() {
    auto& list = windows();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    if (_contentView) {
        _contentView->_window = nullptr;
    }
}

void Window::makeKeyAndOrderFront() {
    _visible = true;
    if (_styleMask == kBorderlessWindowMask) {
        return;
    }
    for (Window* other : windows()) {
        other->_key = false;
    }
    _key = true;
}

void Window::orderOut() {
    _visible = false;
    _key = false;
}

void Window::close() {
    if (!_visible) {
        return;
    }
    Notification notification;
    notification.name = kWindowWillCloseNotification;
    notification.object = this;
    defaultNotificationCenter().post(notification);
    orderOut();
}

bool Window::performClose() {
    if (_shouldClose && !_shouldClose()) {
        return false;
    }
    close();
    return true;
}

void Window::setContentView(std::shared_ptr<View> view) {
    if (_contentView) {
        _contentView->_window = nullptr;
    }
    _contentView = std::move(view);
    if (_contentView) {
        _contentView->removeFromSuperview();
        _contentView->_window = this;
    }
}

GraphicsContext Window::display() {
    GraphicsContext context;
    if (_contentView) {
        _contentView->displayIfNeeded(context);
    }
    return context;
}

std::shared_ptr<View> Window::findView(const std::string& identifier) const {
    return _contentView ? _contentView->findView(identifier) : nullptr;
}

void Window::describe(rapidjson::Value& out, rapidjson::Document::AllocatorType& allocator) const {
    out.SetObject();
    out.AddMember("id", text(_identifier, allocator), allocator);
    out.AddMember("title", text(_title, allocator), allocator);
    out.AddMember("level", _level, allocator);
    out.AddMember("visible", _visible, allocator);
    out.AddMember("key", _key, allocator);
    rapidjson::Value frame(rapidjson::kObjectType);
    frame.AddMember("x", _frame.x, allocator);
    frame.AddMember("y", _frame.y, allocator);
    frame.AddMember("width", _frame.width, allocator);
    frame.AddMember("height", _frame.height, allocator);
    out.AddMember("frame", frame, allocator);
    out.AddMember("alpha", _alphaValue, allocator);
    out.AddMember("ignoresMouse", _ignoresMouseEvents, allocator);
    if (_contentView) {
        rapidjson::Value content;
        _contentView->describe(content, allocator);
        out.AddMember("content", content, allocator);
    }
}

std::vector<Window*> windowList() {
    return windows();
}

Window* findWindow(const std::string& identifier) {
    const auto& list = windows();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if ((*it)->identifier() == identifier) {
            return *it;
        }
    }
    return nullptr;
}

}  // namespace macos
