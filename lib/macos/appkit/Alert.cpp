/*
 * Builds an alert from ordinary views in a window of its own and turns a button click into the
 * alert's response. The texts and the icon live in those views, so the getters read back what the
 * window shows. An alert runs either as a sheet or as a modal session, and both ways first make
 * sure it has a button. A click then goes through respond(), which picks the way to end it from
 * the state the alert is in.
 */
#include "macos/appkit/Alert.h"

#include "macos/appkit/Application.h"

namespace macos {

namespace {

template <typename ViewClass>
std::shared_ptr<ViewClass> named(const std::string& identifier) {
    auto view = std::make_shared<ViewClass>();
    view->setIdentifier(identifier);
    return view;
}

}  // namespace

std::shared_ptr<Alert> Alert::create() {
    return std::shared_ptr<Alert>(new Alert());
}

Alert::Alert()
    : _icon(named<ImageView>("icon")),
      _message(named<TextField>("messageText")),
      _informative(named<TextField>("informativeText")),
      _accessoryHolder(std::make_shared<View>()),
      _buttonRow(named<StackView>("buttons")) {
    _accessoryHolder->setIdentifier("accessory");
    _icon->setImage(kImageNameApplicationIcon);
    auto content = std::make_shared<View>();
    content->addSubview(_icon);
    content->addSubview(_message);
    content->addSubview(_informative);
    content->addSubview(_accessoryHolder);
    content->addSubview(_buttonRow);
    _window.setContentView(content);
}

Alert::~Alert() = default;

const std::string& Alert::messageText() const {
    return _message->stringValue();
}

void Alert::setMessageText(const std::string& text) {
    _message->setStringValue(text);
}

const std::string& Alert::informativeText() const {
    return _informative->stringValue();
}

void Alert::setInformativeText(const std::string& text) {
    _informative->setStringValue(text);
}

const std::string& Alert::icon() const {
    return _icon->image();
}

void Alert::setIcon(const std::string& name) {
    _icon->setImage(name);
}

std::shared_ptr<Button> Alert::addButtonWithTitle(const std::string& title) {
    auto button = named<Button>("button" + std::to_string(_buttons.size() + 1));
    button->setTitle(title);
    // The number comes from the count before this button is added: with two buttons present, the
    // third is named "button3" and answers 1000 + 2 = 1002.
    const ModalResponse response = kAlertFirstButtonReturn + static_cast<ModalResponse>(_buttons.size());
    // The button may outlive the alert in a caller's hands.
    std::weak_ptr<Alert> weak = weak_from_this();
    button->setAction("alertButton:", [weak, response](Control&) {
        if (auto alert = weak.lock()) {
            alert->respond(response);
        }
    });
    _buttonRow->addSubview(button);
    _buttons.push_back(button);
    return button;
}

void Alert::setAccessoryView(std::shared_ptr<View> view) {
    // The old view leaves the holder first, so it holds one accessory at most; null just empties
    // it.
    if (_accessoryView) {
        _accessoryView->removeFromSuperview();
    }
    _accessoryView = std::move(view);
    if (_accessoryView) {
        _accessoryHolder->addSubview(_accessoryView);
    }
}

void Alert::beginSheetModalForWindow(Window& window, Completion completion) {
    // One window cannot serve two showings at once. The refused call drops its completion without
    // running it.
    if (_window.sheetParent() != nullptr || _inModalSession) {
        return;
    }
    prepareToShow();
    window.beginSheet(_window, std::move(completion), shared_from_this());
}

ModalResponse Alert::runModal() {
    if (_window.sheetParent() != nullptr || _inModalSession) {
        return kModalResponseAbort;
    }
    prepareToShow();
    Application& application = Application::shared();
    // A responder answers at once: the window is not ordered front and _inModalSession stays
    // false, so a click made while it answers ends nothing.
    if (const auto responder = application.modalResponder()) {
        return responder->answerAlert(*this);
    }
    // Kept alive through the session, whatever the caller does meanwhile.
    const std::shared_ptr<Alert> self = shared_from_this();
    _inModalSession = true;
    const ModalResponse response = application.runModalForWindow(_window);
    _inModalSession = false;
    return response;
}

void Alert::prepareToShow() {
    if (_buttons.empty()) {
        addButtonWithTitle("OK");
    }
}

void Alert::respond(ModalResponse response) {
    // The sheet's parent must end a sheet. Otherwise the alert stops the session only if it is the
    // innermost one: stopModal() acts on whichever session is on top, so a click on an alert
    // beneath another would end the wrong one.
    if (Window* parent = _window.sheetParent()) {
        parent->endSheet(_window, response);
    } else if (_inModalSession && Application::shared().modalWindow() == &_window) {
        Application::shared().stopModal(response);
    }
}

}  // namespace macos
