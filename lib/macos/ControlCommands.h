#pragma once

#include <rapidjson/document.h>

#include <functional>
#include <string>

namespace macos {

// The commands of the control socket (ControlSocket.h), one JSON object
// each, with its answer, also a JSON object: {"ok": true, ...} or
// {"ok": false, "error": "..."}.
//
//   {"command": "post", "center": "workspace"|"distributed"|"default",
//    "name": "NSWorkspaceWillPowerOffNotification", "userInfo": {"k": "v"}}
//   {"command": "windows"}                  -> "windows": [window models]
//   {"command": "click", "window": W, "view": V}
//       the user clicks the control: refused when it is disabled, out of
//       sight, without an action, or its window is not on screen
//   {"command": "setValue", "window": W, "view": V, "value": "typed text"}
//   {"command": "typeText", "window": W, "view": V, "text": "typed"}
//       the user types into the text view (refused when it takes no input)
//   {"command": "doCommand", "window": W, "view": V, "selector": "insertNewline:"}
//       the user presses the key of the command in the text view
//   {"command": "endVideo", "window": W, "view": V}
//       the player of the player view has played its item to the end
//   {"command": "closeWindow", "window": W} -> "closed": whether it closed
//   {"command": "setDefault", "key": K, "value": "Dark"|null}
//   {"command": "openedUrls"}               -> "urls": [...]
//   {"command": "setDisplays", "main": ID,
//    "displays": [{"id": ID, "x": X, "y": Y, "width": W, "height": H,
//                  "name": N}...]}  (the name is optional)
//       the displays change (Displays.h), and the system announces it
//   {"command": "menu"}                     -> "menu": the main menu's model
//   {"command": "chooseMenuItem", "path": ["Quillon", "Quit Quillon"]}
//       the user chooses the item that the titles reach, one per level, in
//       the main menu, or with "statusItem": N in the menu of the status
//       bar's item N -> "taken": whether anything took its action
//   {"command": "statusItems"}              -> "items": the status bar's items
//   {"command": "application"}              -> "active", "activations",
//       "terminateRequests", "terminated", "aboutPanels", "foreground",
//       "activities"
//
// An alert is a window of its own, "alert", while it is shown: "click" on
// its "button1", "button2", ... answers it, and "setValue" types into the
// fields of its accessory view. An open panel is the window "openPanel":
// "setValue" of its "path" and "click" on "open" choose a file, "cancel"
// does not. A command that opens a modal session answers when the session
// ends: answer it from a second connection.
//
// W is a window's identifier (the newest window with it), V the identifier
// of a view in it. Runs on the main thread, where the windows live.
std::string performControlCommand(const std::string& request);

// Adds a command (an alert's answer, an open panel's choice). The handler
// fills the answer's further members and returns true, or sets `error`.
using ControlCommand = std::function<bool(const rapidjson::Value& request, rapidjson::Value& answer,
                                          rapidjson::Document::AllocatorType& allocator, std::string& error)>;
void registerControlCommand(const std::string& name, ControlCommand command);

}  // namespace macos
