#pragma once

#include <mutex>
#include <string>

namespace macos {

// A text setting of a stand-in (a file or folder it reads), set at start-up
// or by tests and read from any thread.
class TextSetting {
public:
    explicit TextSetting(std::string initial) : _value(std::move(initial)) {}

    void set(const std::string& value) {
        std::lock_guard<std::mutex> guard(_mutex);
        _value = value;
    }
    std::string get() const {
        std::lock_guard<std::mutex> guard(_mutex);
        return _value;
    }

private:
    mutable std::mutex _mutex;
    std::string _value;
};

}  // namespace macos
