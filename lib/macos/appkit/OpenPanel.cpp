/*
 * Runs a small window with a path field and two buttons as a modal session and keeps the path
 * chosen. The buttons end the session through the shared Application, which hands the response
 * back to runModal. A modal responder, when set, answers in place of that session.
 */
#include "macos/appkit/OpenPanel.h"

#include "macos/appkit/Application.h"

namespace macos {

// The constructor is private, which make_shared cannot reach. The panel must be owned by a
// shared_ptr for shared_from_this in runModal to work.
std::shared_ptr<OpenPanel> OpenPanel::openPanel() {
    return std::shared_ptr<OpenPanel>(new OpenPanel());
}

OpenPanel::OpenPanel() : _path(std::make_shared<TextField>()) {
    _path->setIdentifier("path");
    auto open = std::make_shared<Button>();
    open->setIdentifier("open");
    open->setTitle("Open");
    auto cancel = std::make_shared<Button>();
    cancel->setIdentifier("cancel");
    cancel->setTitle("Cancel");
    // The buttons act only while the panel's session runs.
    open->setAction("ok:", [this](Control&) {
        // With an empty field the click does nothing and the session goes on.
        if (Application::shared().modalWindow() == &_window && !_path->stringValue().empty()) {
            _urls = {_path->stringValue()};
            Application::shared().stopModal(kModalResponseOK);
        }
    });
    cancel->setAction("cancel:", [this](Control&) {
        if (Application::shared().modalWindow() == &_window) {
            Application::shared().stopModal(kModalResponseCancel);
        }
    });
    auto content = std::make_shared<View>();
    content->addSubview(_path);
    content->addSubview(open);
    content->addSubview(cancel);
    _window.setContentView(content);
}

ModalResponse OpenPanel::runModal() {
    // A second call during the session returns before the clearing below, so the path being typed
    // survives.
    if (Application::shared().modalWindow() == &_window) {
        return kModalResponseAbort;
    }
    _urls.clear();
    _path->setStringValue(std::string());
    if (const auto responder = Application::shared().modalResponder()) {
        return responder->answerOpenPanel(*this);
    }
    // Keeps the panel alive until the session ends, even if the caller's last pointer goes
    // meanwhile; the window and the buttons' captured this depend on it.
    const std::shared_ptr<OpenPanel> self = shared_from_this();
    return Application::shared().runModalForWindow(_window);
}

}  // namespace macos
