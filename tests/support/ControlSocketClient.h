#pragma once

#include <rapidjson/document.h>

#include <string>

namespace testsupport {

// Who sends a request: the test's own user, or the other user of
// support/OtherUser.h.
enum class ControlClientUser { Own, Other };

// The answer of a process's control socket to one request, sent through
// tests/peers/control_socket.py.
struct ControlAnswer {
    int exitCode = -1;  // the client's: 0 answered, 2 unreachable, 3 hung up
    std::string text;
    rapidjson::Document json;

    bool ok() const;
};
ControlAnswer controlRequest(const std::string& socketPath, const std::string& request,
                             ControlClientUser user = ControlClientUser::Own);

// In a "windows" answer or a window model: the window with the identifier,
// or the view with the identifier anywhere in the window; null when absent.
const rapidjson::Value* windowModel(const rapidjson::Value& windowsAnswer, const std::string& identifier);
const rapidjson::Value* viewModel(const rapidjson::Value& window, const std::string& identifier);

// Whether the process shows the window.
bool windowVisible(const std::string& socketPath, const std::string& identifier);
// Clicks the button that opens an open panel (a modal session, so the click
// is answered only once the panel ends), and chooses the path in the panel
// from a second connection; true when the click and the choice were taken.
bool chooseInOpenPanel(const std::string& socketPath, const std::string& window, const std::string& button,
                       const std::string& path);

}  // namespace testsupport
