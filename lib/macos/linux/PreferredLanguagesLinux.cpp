#include "macos/PreferredLanguages.h"

#include "macos/SystemRoot.h"

#include <fstream>
#include <mutex>
#include <optional>

namespace macos {

namespace {

std::mutex& settingMutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<std::vector<std::string>>& setting() {
    static std::optional<std::vector<std::string>> languages;
    return languages;
}

// "pt_BR.UTF-8@euro" -> "pt-BR"; the locales without a language give nothing.
std::string languageOfLocale(std::string locale) {
    const auto end = locale.find_first_of(".@");
    if (end != std::string::npos) {
        locale.resize(end);
    }
    if (locale.empty() || locale == "C" || locale == "POSIX") {
        return {};
    }
    for (char& c : locale) {
        if (c == '_') {
            c = '-';
        }
    }
    return locale;
}

std::string unquoted(std::string value) {
    while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) {
        value.pop_back();
    }
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

std::string systemDefaultLanguage() {
    for (const char* file : {"/etc/locale.conf", "/etc/default/locale"}) {
        std::ifstream in(systemPath(file));
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("LANG=", 0) == 0) {
                return languageOfLocale(unquoted(line.substr(5)));
            }
        }
    }
    return {};
}

}  // namespace

void setPreferredLanguages(std::vector<std::string> languages) {
    std::lock_guard<std::mutex> guard(settingMutex());
    setting() = std::move(languages);
}

void resetPreferredLanguages() {
    std::lock_guard<std::mutex> guard(settingMutex());
    setting().reset();
}

std::vector<std::string> preferredLanguages() {
    {
        std::lock_guard<std::mutex> guard(settingMutex());
        if (setting()) {
            return *setting();
        }
    }
    const std::string language = systemDefaultLanguage();
    return language.empty() ? std::vector<std::string>() : std::vector<std::string>{language};
}

}  // namespace macos
