/*
 * Takes alert answers and file choices from two separate queues, so scripting one kind does not
 * shift the other. What was on show is copied into the public lists, which stay readable after the
 * alert or panel is gone. Nothing is locked, so script, answer and inspect on one thread.
 */
#pragma once

#include "macos/appkit/Alert.h"
#include "macos/appkit/Application.h"
#include "macos/appkit/OpenPanel.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// Answers modal alerts and open panels in place of the user, from scripts
// of responses and chosen files (cancel once a script is used up), and
// records what each showed. Install it with ScopedModalResponder.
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
        // Recorded before the script is looked at, so an alert cancelled for want of an answer is
        // listed too.
        alerts.push_back(std::move(shown));
        if (_script.empty()) {
            return macos::kModalResponseCancel;
        }
        // The response is not checked against the buttons the alert has.
        const macos::ModalResponse response = _script.front();
        _script.pop_front();
        return response;
    }

    // The next open panel chooses the file, or is cancelled (nullopt).
    void chooseNext(std::optional<std::string> path) { _choices.push_back(std::move(path)); }

    struct PanelShown {
        std::string title;
        bool showsResizeIndicator;
        bool showsHiddenFiles;
        bool canChooseFiles;
        bool canChooseDirectories;
        bool allowsMultipleSelection;
    };

    macos::ModalResponse answerOpenPanel(macos::OpenPanel& panel) override {
        panels.push_back(PanelShown{panel.title(), panel.showsResizeIndicator(), panel.showsHiddenFiles(),
                                    panel.canChooseFiles(), panel.canChooseDirectories(),
                                    panel.allowsMultipleSelection()});
        if (_choices.empty() || !_choices.front()) {
            // A scripted cancel must be used up here, or it would cancel all later panels as well.
            // With nullopt and then "/a" queued, the first panel is cancelled and the second
            // chooses "/a".
            if (!_choices.empty()) {
                _choices.pop_front();
            }
            return macos::kModalResponseCancel;
        }
        // The response says only OK, so the file travels in the panel. It is a single file even if
        // the panel allows several.
        panel.setURLs({*_choices.front()});
        _choices.pop_front();
        return macos::kModalResponseOK;
    }

    std::vector<Shown> alerts;
    std::vector<PanelShown> panels;

private:
    std::deque<macos::ModalResponse> _script;
    std::deque<std::optional<std::string>> _choices;
};

// Ends by setting no responder at all, not the earlier one, so two of these should not overlap.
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
