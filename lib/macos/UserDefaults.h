#pragma once

#include <map>
#include <optional>
#include <string>

namespace macos {

// The user's defaults as NSUserDefaults' standard object reads them, for the
// texts the program asks for ("AppleInterfaceStyle": "Dark" in the dark
// appearance). They start from "userDefaults" in the stand-in settings and
// change when a test (or a control-socket command) sets them.
std::optional<std::string> userDefaultString(const std::string& key);
// Nothing removes the key.
void setUserDefault(const std::string& key, const std::optional<std::string>& value);
// Replaces them all (the settings at start-up).
void setUserDefaults(const std::map<std::string, std::string>& defaults);

}  // namespace macos
