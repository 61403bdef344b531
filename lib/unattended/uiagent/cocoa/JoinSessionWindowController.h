#pragma once

#include "macos/appkit/WindowController.h"

#include <functional>
#include <memory>
#include <string>

namespace macos {
class Button;
class TextField;
}  // namespace macos

namespace quillon::unattended {

// The dialog in which the user types the PIN code of a session to join
// (window resource "JoinSessionWindowController"). OK answers (true, the
// code), Cancel and the window's close button (false, ""); each closes the
// window, and the answer comes once. Main thread only.
class JoinSessionWindowController final : public macos::WindowController,
                                          public std::enable_shared_from_this<JoinSessionWindowController> {
public:
    using ResultCallback = std::function<void(bool confirmed, const std::string& pinCode)>;

    // The catalogue's texts of the labels and buttons.
    struct Texts {
        std::string pinCodeLabel;
        std::string ok;
        std::string cancel;
    };

    // initWithMessage:pinCode:callback: the prompt and the code appear once
    // the window is loaded, on the main queue's next turn.
    static std::shared_ptr<JoinSessionWindowController> create(const std::string& message, const std::string& pinCode,
                                                               Texts texts, ResultCallback callback);

    std::string pinCode() const;

    void onButtonOk();
    void onButtonCancel();

protected:
    void connectResource(macos::ResourceConnections& connections) override;
    void windowDidLoad() override;

private:
    JoinSessionWindowController(Texts texts, ResultCallback callback);
    void fill(const std::string& message, const std::string& pinCode);
    void answer(bool confirmed, const std::string& pinCode);

    Texts _texts;
    ResultCallback _resultCallback;
    std::weak_ptr<macos::TextField> _labelMessage;
    std::weak_ptr<macos::TextField> _labelPinCode;
    std::weak_ptr<macos::TextField> _inputPinCode;
    std::weak_ptr<macos::Button> _buttonOk;
    std::weak_ptr<macos::Button> _buttonCancel;
};

}  // namespace quillon::unattended
