/*
 * Fills the proxy dialog's labels and inputs and reads the inputs back. The fields are held
 * through weak outlets that connectResource binds, so every access first checks that the field
 * still exists. create returns at once and leaves the filling to a task on the run loop, which
 * means the caller must keep the controller until then.
 */
#include "ui/XJCredentialsViewController.h"

#include "macos/RunLoop.h"
#include "macos/appkit/Application.h"

namespace ui {

namespace {

// A template because the password outlet is a SecureTextField and the others are TextFields. A
// field that is not connected or has gone is skipped.
template <typename Field>
void setText(const std::weak_ptr<Field>& outlet, const std::string& text) {
    if (auto field = outlet.lock()) {
        field->setStringValue(text);
    }
}

// A missing field reads as an empty string, so callers cannot tell it from an input left blank.
template <typename Field>
std::string textOf(const std::weak_ptr<Field>& outlet) {
    const auto field = outlet.lock();
    return field ? field->stringValue() : std::string();
}

}  // namespace

XJCredentialsViewController::XJCredentialsViewController() : macos::ViewController("XJCredentialsViewController") {}

std::shared_ptr<XJCredentialsViewController> XJCredentialsViewController::create(const std::string& usernameLabel,
                                                                                 const std::string& passwordLabel,
                                                                                 const std::string& username,
                                                                                 const std::string& password) {
    std::shared_ptr<XJCredentialsViewController> controller(new XJCredentialsViewController());
    // The task must not own the controller: if the caller lets go before the task runs, the lock
    // fails and nothing is filled.
    std::weak_ptr<XJCredentialsViewController> weak = controller;
    macos::Application::shared().runLoop().post([weak, usernameLabel, passwordLabel, username, password] {
        if (auto alive = weak.lock()) {
            alive->fill(usernameLabel, passwordLabel, username, password);
        }
    });
    return controller;
}

// Ties each outlet name to its member; until this has run, the weak pointers are empty and fill
// would have no effect.
void XJCredentialsViewController::connectResource(macos::ResourceConnections& connections) {
    connections.outlet("labelUsername", _labelUsername);
    connections.outlet("labelPassword", _labelPassword);
    connections.outlet("inputUsername", _inputUsername);
    connections.outlet("inputPassword", _inputPassword);
}

void XJCredentialsViewController::fill(const std::string& usernameLabel, const std::string& passwordLabel,
                                       const std::string& username, const std::string& password) {
    setText(_labelUsername, usernameLabel);
    setText(_labelPassword, passwordLabel);
    setText(_inputUsername, username);
    setText(_inputPassword, password);
}

std::string XJCredentialsViewController::username() const {
    return textOf(_inputUsername);
}

std::string XJCredentialsViewController::password() const {
    return textOf(_inputPassword);
}

}  // namespace ui
