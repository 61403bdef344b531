#pragma once

namespace quillon::ui {

// The control socket's command "conversation" (macos/ControlCommands.h):
// the chat window's rows as the user reads them, oldest first, each
// {"kind": "own"|"agent"|"system"|"fileTransfer", "sender", "text", "time"};
// refused while the main window is not the chat window. A table shows only
// the rows in sight, so a window dump cannot tell them.
void registerConversationCommand();

}  // namespace quillon::ui
