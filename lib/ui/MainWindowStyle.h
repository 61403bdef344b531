#pragma once

namespace quillon::ui {

// Which main window the attended user interface shows: the chat window,
// or the small legacy status window when chat is off.
enum class MainWindowStyle { Chat, Legacy };

}  // namespace quillon::ui
