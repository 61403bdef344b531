#pragma once

#include "macos/appkit/WindowController.h"

#include <functional>
#include <memory>
#include <string>

namespace macos {
class Button;
class SecureTextField;
class TextField;
}  // namespace macos

namespace quillon::unattended {

// The dialog in which the user gives a proxy's credentials (window resource
// "CredentialsWindowController"). OK answers (false, user name, password):
// the first value says cancelled. Cancel and the window's close button
// answer (true, "", ""). Each closes the window, and the answer comes once.
// Main thread only.
class CredentialsWindowController final : public macos::WindowController,
                                          public std::enable_shared_from_this<CredentialsWindowController> {
public:
    using ResultCallback =
        std::function<void(bool cancelled, const std::string& username, const std::string& password)>;

    // The catalogue's texts of the labels and buttons.
    struct Texts {
        std::string usernameLabel;
        std::string passwordLabel;
        std::string ok;
        std::string cancel;
    };

    // initWithMessage:username:password:callback: the prompt and the two
    // values appear once the window is loaded, on the main queue's next turn.
    static std::shared_ptr<CredentialsWindowController> create(const std::string& message,
                                                               const std::string& username,
                                                               const std::string& password, Texts texts,
                                                               ResultCallback callback);

    std::string username() const;
    std::string password() const;

    void onButtonOk();
    void onButtonCancel();

protected:
    void connectResource(macos::ResourceConnections& connections) override;
    void windowDidLoad() override;

private:
    CredentialsWindowController(Texts texts, ResultCallback callback);
    void fill(const std::string& message, const std::string& username, const std::string& password);
    void answer(bool cancelled, const std::string& username, const std::string& password);

    Texts _texts;
    ResultCallback _resultCallback;
    std::weak_ptr<macos::TextField> _labelMessage;
    std::weak_ptr<macos::TextField> _labelUsername;
    std::weak_ptr<macos::TextField> _labelPassword;
    std::weak_ptr<macos::TextField> _inputUsername;
    std::weak_ptr<macos::SecureTextField> _inputPassword;
    std::weak_ptr<macos::Button> _buttonOk;
    std::weak_ptr<macos::Button> _buttonCancel;
};

}  // namespace quillon::unattended
