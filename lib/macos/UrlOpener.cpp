/*
 * Keeps a record of the URLs asked for and, when a command is set, passes the acceptable ones to
 * it as a detached process. The command is shared by the whole process behind its own mutex, while
 * each opener guards its record and its preset answer with another. The current opener is held by
 * Installed, through which it can be replaced.
 */
#include "macos/UrlOpener.h"

#include "macos/Installed.h"
#include "macos/ProcessRunner.h"

#include <cctype>
#include <cstring>
#include <mutex>

namespace macos {

namespace {

std::mutex& commandMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<std::string>& command() {
    static std::vector<std::string> program;
    return program;
}

// "%" is left out on purpose: isOpenableUrl handles it first, together with its two digits.
bool isUrlCharacter(unsigned char c) {
    return std::isalnum(c) != 0 || std::strchr("-._~:/?#[]@!$&'()*+,;=", c) != nullptr;
}

class RecordingUrlOpener final : public IUrlOpener {
public:
    // The result is the preset answer alone: it stays true when no command is set or the URL is
    // not openable. The lock covers only the record and the answer, so it is not held while the
    // process starts.
    bool openURL(const std::string& url) override {
        bool taken = false;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _opened.push_back(url);
            taken = _taken;
        }
        const std::vector<std::string> program = urlOpenCommand();
        if (taken && !program.empty() && isOpenableUrl(url)) {
            // The first element is the program and the rest go before the URL: {"open", "-g"} with
            // "a:b" runs "open" with "-g" and "a:b".
            std::vector<std::string> arguments(program.begin() + 1, program.end());
            arguments.push_back(url);
            // On its own: a browser that stays open must not hold the caller.
            processRunner()->startDetached(program.front(), arguments, {});
        }
        return taken;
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

bool isOpenableUrl(const std::string& text) {
    const std::size_t colon = text.find(':');
    // Text without a colon, empty text included, is refused before text[0] is looked at.
    if (colon == 0 || colon == std::string::npos || std::isalpha(static_cast<unsigned char>(text[0])) == 0) {
        return false;
    }
    for (std::size_t i = 1; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (std::isalnum(c) == 0 && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    for (std::size_t i = colon + 1; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '%') {
            // Both digits must lie within the text: in "a:%4" the "%" is at 2 and 2 + 2 reaches
            // the size 4, so it is refused.
            if (i + 2 >= text.size() ||
                std::isxdigit(static_cast<unsigned char>(text[i + 1])) == 0 ||
                std::isxdigit(static_cast<unsigned char>(text[i + 2])) == 0) {
                return false;
            }
            i += 2;
        } else if (!isUrlCharacter(c)) {
            return false;
        }
    }
    return true;
}

void setUrlOpenCommand(std::vector<std::string> program) {
    std::lock_guard<std::mutex> lock(commandMutex());
    command() = std::move(program);
}

std::vector<std::string> urlOpenCommand() {
    std::lock_guard<std::mutex> lock(commandMutex());
    return command();
}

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
