#pragma once

#include <string>

namespace common {

// Text that came from outside the machine, as a log message may carry it:
// every control character shown in caret notation ("^J" for a line end,
// "^[" for an escape, "^?" for 0x7f), so that the text cannot start a forged
// log line or send a terminal sequence. (A backslash form would not survive:
// the log sinks drop backslashes.)
std::string foreignTextForLog(const std::string& text);

}  // namespace common
