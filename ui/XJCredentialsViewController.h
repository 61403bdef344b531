#pragma once

#include "macos/appkit/ViewController.h"

#include <memory>
#include <string>

namespace ui {

// The user name and password view inside the proxy dialog, from the view
// resource "XJCredentialsViewController". Main thread only.
class XJCredentialsViewController final : public macos::ViewController,
                                          public std::enable_shared_from_this<XJCredentialsViewController> {
public:
    // The four texts fill the labels and the inputs once the view has been
    // loaded: on the application run loop's next turn.
    static std::shared_ptr<XJCredentialsViewController> create(const std::string& usernameLabel,
                                                               const std::string& passwordLabel,
                                                               const std::string& username,
                                                               const std::string& password);

    // What the inputs hold now.
    std::string username() const;
    std::string password() const;

    std::shared_ptr<macos::TextField> labelUsername() const { return _labelUsername.lock(); }
    std::shared_ptr<macos::TextField> labelPassword() const { return _labelPassword.lock(); }
    std::shared_ptr<macos::TextField> inputUsername() const { return _inputUsername.lock(); }
    std::shared_ptr<macos::SecureTextField> inputPassword() const { return _inputPassword.lock(); }

protected:
    void connectResource(macos::ResourceConnections& connections) override;

private:
    XJCredentialsViewController();
    void fill(const std::string& usernameLabel, const std::string& passwordLabel, const std::string& username,
              const std::string& password);

    std::weak_ptr<macos::TextField> _labelUsername;
    std::weak_ptr<macos::TextField> _labelPassword;
    std::weak_ptr<macos::TextField> _inputUsername;
    std::weak_ptr<macos::SecureTextField> _inputPassword;
};

}  // namespace ui
