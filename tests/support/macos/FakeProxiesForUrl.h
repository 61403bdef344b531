#pragma once

#include "macos/ProxiesForUrl.h"

#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

// The system's proxies as the test sets them: the same answer for every URL
// (none, one or several entries; an empty answer is handed on as it is).
// Every URL asked about is recorded.
class FakeProxiesForUrl final : public macos::IProxiesForUrl {
public:
    explicit FakeProxiesForUrl(std::vector<macos::ProxyForUrl> answer = {}) : _answer(std::move(answer)) {}

    void setAnswer(std::vector<macos::ProxyForUrl> answer) {
        std::lock_guard<std::mutex> lock(_mutex);
        _answer = std::move(answer);
    }
    std::vector<std::string> urls() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _urls;
    }

    std::vector<macos::ProxyForUrl> proxiesForUrl(const std::string& url) const override {
        std::lock_guard<std::mutex> lock(_mutex);
        _urls.push_back(url);
        return _answer;
    }

private:
    mutable std::mutex _mutex;
    std::vector<macos::ProxyForUrl> _answer;
    mutable std::vector<std::string> _urls;
};

}  // namespace testsupport
