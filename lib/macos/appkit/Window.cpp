/*
 * Keeps the state of headless windows in plain fields and a process-wide list of raw pointers that
 * constructors fill and destructors empty. Showing, hiding and closing change flags; closing also
 * posts a notification. Sheets form a queue in their parent: beginSheet appends, endSheet removes,
 * and showFirstSheet puts the front one on screen. Parent and sheet point at each other, so
 * whichever is destroyed first clears the link.
 */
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

// Copies the characters into the allocator, so the JSON value does not depend on the string's
// lifetime.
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
    // Sheets of a window that goes end without an answer.
    for (Sheet& sheet : _sheets) {
        // Cleared here because a sheet may be destroyed later, even when _sheets releases its
        // owner, and its destructor would otherwise reach back into this window.
        sheet.window->_sheetParent = nullptr;
        sheet.window->orderOut();
    }
    if (_sheetParent != nullptr) {
        auto& siblings = _sheetParent->_sheets;
        // Taken before the erase, which changes the front. Removing a waiting sheet leaves the
        // shown one alone; removing the shown one brings up the next.
        const bool wasShown = !siblings.empty() && siblings.front().window == this;
        siblings.erase(std::remove_if(siblings.begin(), siblings.end(),
                                      [this](const Sheet& sheet) { return sheet.window == this; }),
                       siblings.end());
        if (wasShown) {
            _sheetParent->showFirstSheet();
        }
    }
}

void Window::makeKeyAndOrderFront() {
    _visible = true;
    _miniaturized = false;
    // Returning before the loop leaves the present key window as it is.
    if (!_canBecomeKey) {
        return;
    }
    for (Window* other : windows()) {
        other->_key = false;
    }
    _key = true;
}

void Window::miniaturize() {
    _miniaturized = true;
    _visible = false;
    _key = false;
}

void Window::beginSheet(Window& sheet, SheetCompletion completion, std::shared_ptr<void> owner) {
    // A refused sheet is not queued, so its completion is dropped without being called.
    if (&sheet == this || sheet._sheetParent != nullptr) {
        return;
    }
    sheet._sheetParent = this;
    _sheets.push_back(Sheet{&sheet, std::move(completion), std::move(owner)});
    // With one sheet in the queue nothing is ahead of it. A second one makes the size 2 and stays
    // off screen until endSheet or the first sheet's destructor gets to it.
    if (_sheets.size() == 1) {
        showFirstSheet();
    }
}

void Window::endSheet(Window& sheet, ModalResponse response) {
    const auto found = std::find_if(_sheets.begin(), _sheets.end(),
                                    [&sheet](const Sheet& entry) { return entry.window == &sheet; });
    if (found == _sheets.end()) {
        return;
    }
    // Worked out now because the erase invalidates the iterator. With A shown and B waiting,
    // ending B leaves A on screen; ending A shows B and then runs A's completion. The moved entry
    // also holds the owner until this function returns, so the owner outlives the completion.
    const bool wasShown = found == _sheets.begin();
    // Out of the list before the completion runs: it may begin the next
    // sheet, or end this one again, which must find nothing.
    Sheet ended = std::move(*found);
    _sheets.erase(found);
    sheet._sheetParent = nullptr;
    sheet.orderOut();
    if (wasShown) {
        showFirstSheet();
    }
    if (ended.completion) {
        ended.completion(response);
    }
}

Window* Window::attachedSheet() const {
    return _sheets.empty() ? nullptr : _sheets.front().window;
}

void Window::showFirstSheet() {
    if (!_sheets.empty()) {
        _sheets.front().window->orderFront();
    }
}

void Window::orderOut() {
    _visible = false;
    _key = false;
}

void Window::close() {
    if (!_visible) {
        return;
    }
    // Posted while the window still counts as visible, so observers see its state from before the
    // close.
    Notification notification;
    notification.name = kWindowWillCloseNotification;
    notification.object = this;
    defaultNotificationCenter().post(notification);
    orderOut();
}

bool Window::performClose() {
    // Checked first, so the should-close callback is not asked while a sheet is attached.
    if (attachedSheet() != nullptr) {
        return false;
    }
    if (_shouldClose && !_shouldClose()) {
        return false;
    }
    close();
    return true;
}

void Window::setContentView(std::shared_ptr<View> view) {
    // The old view may live on with another owner, so its back pointer is cleared before it is let
    // go.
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
    out.AddMember("miniaturized", _miniaturized, allocator);
    if (const Window* sheet = attachedSheet()) {
        out.AddMember("sheet", text(sheet->identifier(), allocator), allocator);
    }
    // AddMember moves its value, so the nested object is filled before it is added to the outer
    // one.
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
    // Returns a copy, so a caller can loop over it while windows are created or destroyed; the
    // pointers do not keep the windows alive.
    return windows();
}

Window* findWindow(const std::string& identifier) {
    const auto& list = windows();
    // Searched from the back: if two windows share an identifier, the one constructed later is
    // found.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if ((*it)->identifier() == identifier) {
            return *it;
        }
    }
    return nullptr;
}

}  // namespace macos
