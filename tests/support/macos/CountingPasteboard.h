#pragma once

#include "macos/Pasteboard.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace testsupport {

// A pasteboard in memory that counts how often its change count is read
// (the polls), plus the user's own copying.
class CountingPasteboard final : public macos::IPasteboard {
public:
    std::int64_t changeCount() const override {
        ++_countReads;
        return _board->changeCount();
    }
    std::int64_t clearContents() override { return _board->clearContents(); }
    bool setString(const std::string& text, const std::string& type) override { return _board->setString(text, type); }
    std::optional<std::string> stringForType(const std::string& type) const override {
        auto text = _board->stringForType(type);
        // Another program's copy that lands just after this read.
        if (auto copy = std::exchange(_copyAfterNextRead, std::nullopt)) {
            _board->clearContents();
            _board->setString(*copy, macos::kPasteboardTypeString);
        }
        return text;
    }

    int countReads() const { return _countReads; }
    // The user copies this text right after the board's next text is read.
    void userCopiesAfterNextRead(const std::string& text) { _copyAfterNextRead = text; }
    // The user copies text (or an item of another type) in another program.
    void userCopies(const std::string& text, const std::string& type = macos::kPasteboardTypeString) {
        _board->clearContents();
        _board->setString(text, type);
    }

private:
    std::shared_ptr<macos::IPasteboard> _board = macos::IPasteboard::createInMemory();
    mutable std::atomic<int> _countReads{0};
    mutable std::optional<std::string> _copyAfterNextRead;
};

// Makes a board the general pasteboard for one scope.
class ScopedGeneralPasteboard {
public:
    explicit ScopedGeneralPasteboard(std::shared_ptr<macos::IPasteboard> board) {
        macos::setGeneralPasteboard(std::move(board));
    }
    ~ScopedGeneralPasteboard() { macos::setGeneralPasteboard(nullptr); }
    ScopedGeneralPasteboard(const ScopedGeneralPasteboard&) = delete;
    ScopedGeneralPasteboard& operator=(const ScopedGeneralPasteboard&) = delete;
};

}  // namespace testsupport
