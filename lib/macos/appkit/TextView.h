#pragma once

#include "macos/appkit/View.h"

#include <functional>
#include <string>
#include <vector>

namespace macos {

// The undo history of a text (NSUndoManager): each action knows how to
// take itself back.
class UndoManager {
public:
    void registerUndo(std::function<void()> undo) { _actions.push_back(std::move(undo)); }
    bool canUndo() const { return !_actions.empty(); }
    // Takes the latest action back.
    void undo();
    void removeAllActions() { _actions.clear(); }
    std::size_t levels() const { return _actions.size(); }

private:
    std::vector<std::function<void()>> _actions;
};

// A multi-line text input (NSTextView): its text storage, whether the user
// may edit it, its undo history, and its delegate's two calls:
// textDidChange after the user changed the text, and doCommandBySelector
// for a key command such as Return ("insertNewline:"), which the text view
// performs itself unless the delegate handled it.
class TextView final : public View {
public:
    using TextDidChange = std::function<void(TextView& textView)>;
    // True when the delegate handled the command.
    using DoCommandBySelector = std::function<bool(TextView& textView, const std::string& selector)>;

    TextView() : View("textView") {}

    // The text storage's text.
    const std::string& string() const { return _text; }
    // Sets the text as a program does: no undo, no textDidChange.
    void setString(const std::string& text) { _text = text; }
    bool isEditable() const { return _editable; }
    void setEditable(bool editable) { _editable = editable; }
    UndoManager& undoManager() { return _undoManager; }

    void setTextDidChange(TextDidChange handler) { _textDidChange = std::move(handler); }
    void setDoCommandBySelector(DoCommandBySelector handler) { _doCommand = std::move(handler); }

    // The user types: only an editable text view in sight takes it. Whether
    // it did.
    bool insertText(const std::string& text);
    // The user presses a key bound to the command. Whether anything
    // happened.
    bool doCommandBySelector(const std::string& selector);

    bool applyResourceMember(const std::string& name, const rapidjson::Value& value) override;

protected:
    void describeOwn(rapidjson::Value& out, rapidjson::Document::AllocatorType& allocator) const override;

private:
    // The user's change to the text, which the undo history can take back.
    void change(const std::string& text);

    std::string _text;
    bool _editable = true;
    UndoManager _undoManager;
    TextDidChange _textDidChange;
    DoCommandBySelector _doCommand;
};

}  // namespace macos
