/*
 * Gives the preferred languages: the list set by the process if there is one, otherwise the
 * system's locale as a single language. The override is kept in a static that setting, resetting
 * and reading reach under one mutex.
 */
#include "macos/PreferredLanguages.h"

#include "macos/linux/FactFiles.h"

#include <mutex>
#include <optional>

namespace macos {

namespace {

std::mutex& settingMutex() {
    static std::mutex mutex;
    return mutex;
}

// Empty until a list is set, which keeps an empty list that was set apart from none at all: the
// former is returned as it is. Callers hold settingMutex().
std::optional<std::vector<std::string>>& setting() {
    static std::optional<std::vector<std::string>> languages;
    return languages;
}

// The system's default locale as a Mac language ("pt_BR" gives "pt-BR");
// locales without a language give nothing.
std::string systemDefaultLanguage() {
    std::string locale = facts::systemLocale();
    if (locale == "C" || locale == "POSIX") {
        return {};
    }
    for (char& c : locale) {
        if (c == '_') {
            c = '-';
        }
    }
    return locale;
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
    // The lock is already released here, so looking up the locale does not hold up other threads.
    const std::string language = systemDefaultLanguage();
    return language.empty() ? std::vector<std::string>() : std::vector<std::string>{language};
}

}  // namespace macos
