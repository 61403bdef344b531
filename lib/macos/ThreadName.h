#pragma once

#include <string>

namespace macos {

// Names the calling thread at the operating-system level. The system's limit
// on the length of a thread name is applied by cutting the name, never by
// failing: the name is only a debugging aid.
void setCurrentThreadName(const std::string& name);

}  // namespace macos
