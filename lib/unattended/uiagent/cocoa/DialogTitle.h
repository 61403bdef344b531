#pragma once

namespace quillon::unattended {

// The one fixed text of the agent's dialogs: their windows' title.
inline constexpr const char* kDialogTitle = "Solvane Remote Support";

}  // namespace quillon::unattended
