#pragma once

#include <string>

namespace platform {

// Runs the command text through the shell and returns its whole standard
// output; the exit status is not looked at. Empty when the command cannot be
// started. Only for constant command texts of our own: the text is given to
// the shell as it stands.
std::string ExecuteCommand(const std::string& command);

}  // namespace platform
