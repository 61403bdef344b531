#pragma once

#include <cstdint>
#include <memory>
#include <optional>

namespace macos {

// Who is logged in at the console, as the system's configuration store
// tells it.
class IConsoleUser {
public:
    // The Linux stand-in: the active user of the first seat as the login
    // manager records it (/run/systemd/seats/seat0, under the system root).
    static std::shared_ptr<IConsoleUser> create();

    virtual ~IConsoleUser();
    // The user id of the console user; nothing when nobody is logged in or
    // no login manager runs.
    virtual std::optional<std::uint32_t> userId() = 0;
};

// The process's console user: the Linux stand-in unless a test installed
// another (nullptr puts the stand-in back).
std::shared_ptr<IConsoleUser> consoleUser();
void setConsoleUser(std::shared_ptr<IConsoleUser> user);

// The installed console user's id.
std::optional<std::uint32_t> consoleUserId();

}  // namespace macos
