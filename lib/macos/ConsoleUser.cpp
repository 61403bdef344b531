/*
 * Holds the process's console user service; the user's id is asked anew from the installed service
 * at each call.
 */
#include "macos/ConsoleUser.h"

#include "macos/Installed.h"

namespace macos {

IConsoleUser::~IConsoleUser() = default;

std::shared_ptr<IConsoleUser> consoleUser() { return Installed<IConsoleUser>::get(); }

void setConsoleUser(std::shared_ptr<IConsoleUser> user) { Installed<IConsoleUser>::set(std::move(user)); }

std::optional<std::uint32_t> consoleUserId() { return consoleUser()->userId(); }

}  // namespace macos
