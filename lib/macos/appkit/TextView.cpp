/*
 * Holds a text that grows and shrinks at its end and keeps a whole earlier copy for each user
 * edit. Typing and key commands are refused unless the view is editable and in sight; accepted
 * edits go through change(), which stores the text, registers its undo and then notifies. Undo and
 * resource loading write the text directly, so they add no undo step and send no notification.
 */
#include "macos/appkit/TextView.h"

namespace macos {

void UndoManager::undo() {
    if (_actions.empty()) {
        return;
    }
    // Taken off the history before it runs, so the action may itself register or clear actions.
    const std::function<void()> action = std::move(_actions.back());
    _actions.pop_back();
    action();
}

bool TextView::insertText(const std::string& text) {
    if (!_editable || isHiddenOrHasHiddenAncestor()) {
        return false;
    }
    change(_text + text);
    return true;
}

bool TextView::doCommandBySelector(const std::string& selector) {
    if (!_editable || isHiddenOrHasHiddenAncestor()) {
        return false;
    }
    if (_doCommand && _doCommand(*this, selector)) {
        return true;
    }
    if (selector == "insertNewline:") {
        change(_text + "\n");
        return true;
    }
    if (selector == "deleteBackward:" && !_text.empty()) {
        // With the bytes 61 C3 A9 ("a" and an accented e), end goes from 2 to 1 and "a" is left.
        std::size_t end = _text.size() - 1;
        // A whole character, not a byte of it.
        while (end > 0 && (static_cast<unsigned char>(_text[end]) & 0xC0) == 0x80) {
            --end;
        }
        change(_text.substr(0, end));
        return true;
    }
    return false;
}

void TextView::change(const std::string& text) {
    const std::string before = _text;
    _text = text;
    _undoManager.registerUndo([this, before] { _text = before; });
    if (_textDidChange) {
        // Called through a copy, since the handler may replace itself while it runs.
        const TextDidChange handler = _textDidChange;
        handler(*this);
    }
}

bool TextView::applyResourceMember(const std::string& name, const rapidjson::Value& value) {
    if (name == "editable" && value.IsBool()) {
        _editable = value.GetBool();
        return true;
    }
    if (name == "value" && value.IsString()) {
        _text.assign(value.GetString(), value.GetStringLength());
        return true;
    }
    return View::applyResourceMember(name, value);
}

void TextView::describeOwn(rapidjson::Value& out, rapidjson::Document::AllocatorType& allocator) const {
    out.AddMember("value", rapidjson::Value(_text.data(), static_cast<rapidjson::SizeType>(_text.size()), allocator),
                  allocator);
    out.AddMember("editable", _editable, allocator);
    out.AddMember("canUndo", _undoManager.canUndo(), allocator);
}

}  // namespace macos
