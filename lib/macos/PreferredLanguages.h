#pragma once

#include <string>
#include <vector>

namespace macos {

// The user's preferred languages, most preferred first, in the Mac's form
// ("pt-BR", "en-GB", "zh-Hans-CN"). The process sets them at start-up (tests
// set their own); until then, or after a reset, they are the system's default
// locale (LANG in /etc/locale.conf or /etc/default/locale, "pt_BR.UTF-8"
// giving "pt-BR"); empty when neither gives one. Any thread may read them.
void setPreferredLanguages(std::vector<std::string> languages);
void resetPreferredLanguages();
std::vector<std::string> preferredLanguages();

}  // namespace macos
