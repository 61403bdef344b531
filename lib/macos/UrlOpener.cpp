#include "macos/UrlOpener.h"

#include "macos/Installed.h"

#include <mutex>

namespace macos {

namespace {

class RecordingUrlOpener final : public IUrlOpener {
public:
    bool openURL(const std::string& url) override {
        std::lock_guard<std::mutex> lock(_mutex);
        _opened.push_back(url);
        return _taken;
    }

    std::vector<std::string> openedUrls() const override {
        std::lock_guard<std::mutex> lock(_mutex);
        return _opened;
    }

    void setOpenResult(bool taken) override {
        std::lock_guard<std::mutex> lock(_mutex);
        _taken = taken;
    }

private:
    mutable std::mutex _mutex;
    std::vector<std::string> _opened;
    bool _taken = true;
};

}  // namespace

std::shared_ptr<IUrlOpener> IUrlOpener::create() {
    return std::make_shared<RecordingUrlOpener>();
}

IUrlOpener& urlOpener() {
    return *Installed<IUrlOpener>::get();
}

void setUrlOpener(std::shared_ptr<IUrlOpener> opener) {
    Installed<IUrlOpener>::set(std::move(opener));
}

}  // namespace macos
