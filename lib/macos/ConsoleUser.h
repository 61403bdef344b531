#pragma once

#include <cstdint>
#include <optional>

namespace macos {

// The user id of the user logged in at the console: the active user of the
// first seat as the login manager records it (/run/systemd/seats/seat0).
// Nothing when nobody is logged in or no login manager runs.
std::optional<std::uint32_t> consoleUserId();

}  // namespace macos
