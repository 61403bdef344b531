/*
 * Sends one JSON command per request over the agent's control socket and keeps nothing between
 * calls but the socket's path. State is read by fetching the whole status-bar or window model and
 * searching it here, so each answer is a fresh snapshot. Only waitForWindow polls; a test that
 * opens a window calls it before typing or clicking there.
 */
#pragma once

// The UI agent's status-bar menu and windows as its control socket shows
// and drives them.
#include "support/ControlSocketClient.h"
#include "support/WaitFor.h"

#include <chrono>
#include <string>

namespace testsupport {

class AgentControl {
public:
    // Only builds the path, so the object can exist before the agent runs.
    explicit AgentControl(std::string appdata) : _socket(std::move(appdata) + "/UnattendedUi.control/socket") {}

    ControlAnswer request(const std::string& text) const { return controlRequest(_socket, text); }
    // The status bar's menu item of that title: "hidden", "disabled",
    // "enabled", or "none".
    std::string menuItem(const std::string& title) const {
        // Anything but exactly one status item gives "none", which keeps the index 0 below valid.
        const auto answer = request(R"({"command": "statusItems"})");
        if (!answer.ok() || answer.json["items"].Size() != 1) {
            return "none";
        }
        for (const auto& item : answer.json["items"][0]["menu"]["items"].GetArray()) {
            if (item["title"].GetString() == title) {
                // Hidden wins: an item both hidden and enabled reads "hidden".
                return item["hidden"].GetBool() ? "hidden" : item["enabled"].GetBool() ? "enabled" : "disabled";
            }
        }
        return "none";
    }
    ControlAnswer choose(const std::string& title) const {
        // The title goes into the JSON unescaped, so it must hold no quote or backslash.
        return request(R"({"command": "chooseMenuItem", "statusItem": 0, "path": [")" + title + R"("]})");
    }
    bool waitForWindow(const std::string& identifier, bool visible = true) const {
        return waitFor(
            [&] {
                const auto answer = request(R"({"command": "windows"})");
                const rapidjson::Value* window = windowModel(answer.json, identifier);
                // A window missing from the model counts as not visible, so waiting with false
                // also ends once it is gone.
                return (window != nullptr && (*window)["visible"].GetBool()) == visible;
            },
            std::chrono::seconds(20));
    }
    // The value of a view of a window, or "<none>".
    std::string viewValue(const std::string& window, const std::string& view) const {
        const auto answer = request(R"({"command": "windows"})");
        const rapidjson::Value* model = windowModel(answer.json, window);
        const rapidjson::Value* found = model != nullptr ? viewModel(*model, view) : nullptr;
        // The pointers reach into the local answer; the returned string is copied before that
        // goes.
        return found != nullptr && found->HasMember("value") ? (*found)["value"].GetString() : "<none>";
    }
    bool type(const std::string& window, const std::string& view, const std::string& value) const {
        return request(R"({"command": "setValue", "window": ")" + window + R"(", "view": ")" + view +
                       R"(", "value": ")" + value + R"("})")
            .ok();
    }
    bool click(const std::string& window, const std::string& view) const {
        return request(R"({"command": "click", "window": ")" + window + R"(", "view": ")" + view + R"("})").ok();
    }

private:
    std::string _socket;
};

}  // namespace testsupport
