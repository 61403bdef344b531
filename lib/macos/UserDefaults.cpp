/*
 * Keeps one process-wide map of text settings behind a mutex. Reads and writes both lock it, and a
 * lookup returns a copy, so the caller's text outlives a later change by another thread.
 */
#include "macos/UserDefaults.h"

#include <mutex>

namespace macos {

namespace {

struct Defaults {
    std::mutex mutex;
    std::map<std::string, std::string> values;
};

Defaults& defaults() {
    // Built on the first call, which C++ makes thread-safe, before the mutex inside can be used.
    static Defaults instance;
    return instance;
}

}  // namespace

std::optional<std::string> userDefaultString(const std::string& key) {
    Defaults& d = defaults();
    std::lock_guard<std::mutex> lock(d.mutex);
    const auto found = d.values.find(key);
    if (found == d.values.end()) {
        return std::nullopt;
    }
    return found->second;
}

void setUserDefault(const std::string& key, const std::optional<std::string>& value) {
    Defaults& d = defaults();
    std::lock_guard<std::mutex> lock(d.mutex);
    if (value) {
        d.values[key] = *value;
    } else {
        d.values.erase(key);
    }
}

void setUserDefaults(const std::map<std::string, std::string>& values) {
    Defaults& d = defaults();
    std::lock_guard<std::mutex> lock(d.mutex);
    d.values = values;
}

}  // namespace macos
