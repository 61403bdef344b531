#pragma once

#include "macos/Pasteboard.h"

#include <atomic>
#include <memory>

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
        return _board->stringForType(type);
    }

    int countReads() const { return _countReads; }
    // The user copies text (or an item of another type) in another program.
    void userCopies(const std::string& text, const std::string& type = macos::kPasteboardTypeString) {
        _board->clearContents();
        _board->setString(text, type);
    }

private:
    std::shared_ptr<macos::IPasteboard> _board = macos::IPasteboard::createInMemory();
    mutable std::atomic<int> _countReads{0};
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
