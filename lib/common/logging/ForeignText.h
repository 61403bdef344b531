#pragma once

#include <string>

namespace common {

// Text that came from outside the machine, as a log message may carry it:
// every control character shown in caret notation ("^J" for a line end,
// "^[" for an escape, "^?" for 0x7f), so that the text cannot start a forged
// log line or send a terminal sequence, and every backslash doubled. The
// logger drops a lone backslash from every message (the escape of a quote in
// logged JSON) and keeps a doubled one, so what arrived stays visible in the
// line: "B\u00fc" shows as "B\\u00fc" and a 0x1c as "^\\".
std::string foreignTextForLog(const std::string& text);

// The same text for a log that keeps every backslash as it is (the logger
// process's own): control characters in caret notation, nothing else
// changed.
std::string foreignTextShown(const std::string& text);

}  // namespace common
