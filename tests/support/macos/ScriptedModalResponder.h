#pragma once

#include "macos/appkit/Alert.h"
#include "macos/appkit/Application.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// Answers modal alerts in place of the user, from a script of responses
// (the cancel response once the script is used up), and records what each
// alert showed. Install it with ScopedModalResponder.
class ScriptedModalResponder final : public macos::IModalResponder {
public:
    struct Shown {
        std::string messageText;
        std::string informativeText;
        std::vector<std::string> buttons;
        macos::Alert::Style style;
        std::string icon;
    };

    void answerNext(macos::ModalResponse response) { _script.push_back(response); }

    macos::ModalResponse answerAlert(macos::Alert& alert) override {
        Shown shown{alert.messageText(), alert.informativeText(), {}, alert.alertStyle(), alert.icon()};
        for (const auto& button : alert.buttons()) {
            shown.buttons.push_back(button->title());
        }
        alerts.push_back(std::move(shown));
        if (_script.empty()) {
            return macos::kModalResponseCancel;
        }
        const macos::ModalResponse response = _script.front();
        _script.pop_front();
        return response;
    }

    std::vector<Shown> alerts;

private:
    std::deque<macos::ModalResponse> _script;
};

class ScopedModalResponder {
public:
    explicit ScopedModalResponder(std::shared_ptr<macos::IModalResponder> responder) {
        macos::Application::shared().setModalResponder(std::move(responder));
    }
    ~ScopedModalResponder() { macos::Application::shared().setModalResponder(nullptr); }
    ScopedModalResponder(const ScopedModalResponder&) = delete;
    ScopedModalResponder& operator=(const ScopedModalResponder&) = delete;
};

}  // namespace testsupport
