/*
 * Talks to a process's control socket by running a Python client for each request, and searches
 * the window and view models in the answers. The pointers returned by the searches lead into the
 * JSON that was searched, so the answer must outlive them. windowVisible() and chooseInOpenPanel()
 * are built from these two parts.
 */
#include "support/ControlSocketClient.h"

#include "support/OtherUser.h"
#include "support/RunProgram.h"
#include "support/WaitFor.h"

#include <chrono>
#include <future>

namespace testsupport {

namespace {

// Searches depth first, a view before its subviews, so the first match in document order wins. A
// branch ends at anything that is not an object or has no subviews array.
const rapidjson::Value* findView(const rapidjson::Value& view, const std::string& identifier) {
    if (!view.IsObject()) {
        return nullptr;
    }
    const auto id = view.FindMember("id");
    if (id != view.MemberEnd() && id->value.IsString() && identifier == id->value.GetString()) {
        return &view;
    }
    const auto subviews = view.FindMember("subviews");
    if (subviews == view.MemberEnd() || !subviews->value.IsArray()) {
        return nullptr;
    }
    for (const auto& subview : subviews->value.GetArray()) {
        if (const rapidjson::Value* found = findView(subview, identifier)) {
            return found;
        }
    }
    return nullptr;
}

}  // namespace

bool ControlAnswer::ok() const {
    // The order matters: rapidjson asserts on a missing member or a wrong type, so each test
    // protects the one after it.
    return exitCode == 0 && json.IsObject() && json.HasMember("ok") && json["ok"].IsBool() && json["ok"].GetBool();
}

ControlAnswer controlRequest(const std::string& socketPath, const std::string& request, ControlClientUser user) {
    std::vector<std::string> command{"/usr/bin/python3", std::string(QUILLON_PEERS_DIR) + "/control_socket.py",
                                     socketPath, request};
    if (user == ControlClientUser::Other) {
        command = asOtherUser(command);
    }
    ControlAnswer answer;
    answer.exitCode = runProgram(command, &answer.text);
    while (!answer.text.empty() && answer.text.back() == '\n') {
        answer.text.pop_back();
    }
    // Text that does not parse leaves json null, so ok() is false and windowModel() finds nothing.
    answer.json.Parse(answer.text.c_str());
    return answer;
}

const rapidjson::Value* windowModel(const rapidjson::Value& windowsAnswer, const std::string& identifier) {
    if (!windowsAnswer.IsObject() || !windowsAnswer.HasMember("windows") || !windowsAnswer["windows"].IsArray()) {
        return nullptr;
    }
    const rapidjson::Value* found = nullptr;
    for (const auto& window : windowsAnswer["windows"].GetArray()) {
        if (window.IsObject() && window.HasMember("id") && window["id"].IsString() &&
            identifier == window["id"].GetString()) {
            found = &window;  // the newest, as the commands take it
        }
    }
    return found;
}

const rapidjson::Value* viewModel(const rapidjson::Value& window, const std::string& identifier) {
    // The window must be an object, as those from windowModel() are, because FindMember asserts on
    // anything else.
    const auto content = window.FindMember("content");
    return content == window.MemberEnd() ? nullptr : findView(content->value, identifier);
}

bool windowVisible(const std::string& socketPath, const std::string& identifier) {
    const auto answer = controlRequest(socketPath, R"({"command": "windows"})");
    const rapidjson::Value* window = windowModel(answer.json, identifier);
    return window != nullptr && (*window)["visible"].GetBool();
}

bool chooseInOpenPanel(const std::string& socketPath, const std::string& window, const std::string& button,
                       const std::string& path) {
    // Runs on its own thread because this request is answered only after the panel has closed. It
    // uses the parameters by reference, so it has to finish before the function returns.
    auto click = std::async(std::launch::async, [&] {
        return controlRequest(socketPath,
                              R"({"command": "click", "window": ")" + window + R"(", "view": ")" + button + R"("})");
    });
    // The chain stops at the first failure: if no panel shows within ten seconds, no path is set
    // and nothing is opened.
    const bool chosen =
        waitFor([&] { return windowVisible(socketPath, "openPanel"); }, std::chrono::seconds(10)) &&
        controlRequest(socketPath,
                       R"({"command": "setValue", "window": "openPanel", "view": "path", "value": ")" + path + R"("})")
            .ok() &&
        controlRequest(socketPath, R"({"command": "click", "window": "openPanel", "view": "open"})").ok();
    // get() comes first so that the click is waited for even when the choice failed.
    return click.get().ok() && chosen;
}

}  // namespace testsupport
