#pragma once

#include "macos/appkit/View.h"
#include "macos/appkit/Window.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace macos {

// The application's icon (NSImageNameApplicationIcon).
inline constexpr const char* kImageNameApplicationIcon = "NSApplicationIcon";

// A headless alert (NSAlert): its texts, style, icon, buttons and accessory
// view, shown as a sheet on a window or in a modal session. Its window,
// "alert", holds the views "icon", "messageText", "informativeText",
// "accessory" (around the accessory view) and the buttons "button1",
// "button2", ... in the order they were added; a click on a button ends
// the alert with 1000, 1001, ... So the control socket answers an alert
// as a user would, with "click" (and "setValue" into its accessory view).
// Main thread only.
class Alert : public std::enable_shared_from_this<Alert> {
public:
    enum class Style { Warning = 0, Informational = 1, Critical = 2 };
    using Completion = std::function<void(ModalResponse response)>;

    static std::shared_ptr<Alert> create();
    ~Alert();
    Alert(const Alert&) = delete;
    Alert& operator=(const Alert&) = delete;

    const std::string& messageText() const;
    void setMessageText(const std::string& text);
    const std::string& informativeText() const;
    void setInformativeText(const std::string& text);
    Style alertStyle() const { return _style; }
    void setAlertStyle(Style style) { _style = style; }
    // An image name; the application's icon until set.
    const std::string& icon() const;
    void setIcon(const std::string& name);

    // Buttons keep the order they are added in; the first answers 1000.
    std::shared_ptr<Button> addButtonWithTitle(const std::string& title);
    const std::vector<std::shared_ptr<Button>>& buttons() const { return _buttons; }

    const std::shared_ptr<View>& accessoryView() const { return _accessoryView; }
    void setAccessoryView(std::shared_ptr<View> view);

    Window& window() { return _window; }

    // Shown on the window (or waiting behind the sheet it shows) until a
    // button ends it or the window ends the sheet; the completion runs once,
    // with the response. An alert shown already is not shown again.
    void beginSheetModalForWindow(Window& window, Completion completion);
    // A modal session of its own: answered by the application's modal
    // responder when there is one, else by the user.
    ModalResponse runModal();

private:
    Alert();
    // An alert shown without buttons gets an "OK" one, as AppKit gives it.
    void prepareToShow();
    void respond(ModalResponse response);

    Window _window{"alert"};
    std::shared_ptr<ImageView> _icon;
    std::shared_ptr<TextField> _message;
    std::shared_ptr<TextField> _informative;
    std::shared_ptr<View> _accessoryHolder;
    std::shared_ptr<StackView> _buttonRow;
    std::vector<std::shared_ptr<Button>> _buttons;
    std::shared_ptr<View> _accessoryView;
    Style _style = Style::Warning;
    bool _inModalSession = false;
};

}  // namespace macos
