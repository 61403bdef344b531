/*
 * Provides the in-memory pasteboard and chooses which board serves as the general one. The choice
 * follows the board file setting: an empty path means memory, another path a file-backed board.
 * Every method of the memory board takes its mutex, so it can be shared between threads.
 */
#include "macos/Pasteboard.h"

#include "macos/Installed.h"
#include "macos/linux/TextSetting.h"

#include <mutex>

namespace macos {

namespace {

class MemoryPasteboard final : public IPasteboard {
public:
    std::int64_t changeCount() const override {
        std::lock_guard<std::mutex> lock(_mutex);
        return _changeCount;
    }

    std::int64_t clearContents() override {
        std::lock_guard<std::mutex> lock(_mutex);
        _items.clear();
        // Counts even when the board was already empty: two clears of a new board return 1, then
        // 2.
        return ++_changeCount;
    }

    bool setString(const std::string& text, const std::string& type) override {
        std::lock_guard<std::mutex> lock(_mutex);
        // Replaces an earlier text of the same type. An empty text is stored too, and reads back
        // as an empty string rather than as nothing.
        _items[type] = text;
        return true;
    }

    std::optional<std::string> stringForType(const std::string& type) const override {
        std::lock_guard<std::mutex> lock(_mutex);
        const auto found = _items.find(type);
        if (found == _items.end()) {
            return std::nullopt;
        }
        return found->second;
    }

private:
    mutable std::mutex _mutex;
    std::int64_t _changeCount = 0;
    std::map<std::string, std::string> _items;
};

TextSetting& boardFile() {
    static TextSetting setting{std::string()};
    return setting;
}

}  // namespace

std::shared_ptr<IPasteboard> IPasteboard::createInMemory() {
    return std::make_shared<MemoryPasteboard>();
}

std::shared_ptr<IPasteboard> IPasteboard::create() {
    const std::string path = boardFile().get();
    return path.empty() ? createInMemory() : createFileBacked(path);
}

IPasteboard& generalPasteboard() {
    // The reference carries no ownership, so don't keep it across a change of the general board.
    return *Installed<IPasteboard>::get();
}

void setGeneralPasteboard(std::shared_ptr<IPasteboard> board) {
    Installed<IPasteboard>::set(std::move(board));
}

void setPasteboardFile(const std::string& path) {
    boardFile().set(path);
    // Comes after the new path is stored, so that a board created from here on reads that path; it
    // also drops a board that a test installed.
    Installed<IPasteboard>::set(nullptr);
}

std::string pasteboardFile() {
    return boardFile().get();
}

}  // namespace macos
