/*
 * Keeps a pasteboard in a JSON file, so that processes given the same path share its items and its
 * change count. Each call opens the file afresh, holds a flock for as long as the descriptor
 * lives, and keeps nothing in memory between calls. Readers share the lock; a change takes it
 * exclusively and reads, alters and rewrites the whole board under that one lock. A board that
 * cannot be opened reads as empty, and a change to it is dropped.
 */
#include "macos/FileContent.h"
#include "macos/Pasteboard.h"

#include "persistence/JsonParse.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

namespace macos {

namespace {

struct BoardState {
    std::int64_t changeCount = 0;
    std::map<std::string, std::string> items;
};

// A descriptor of the board file, locked as asked; closed (and so unlocked)
// when it goes.
class LockedBoard {
public:
    enum class Access { Read, Write };

    // Any failure leaves the descriptor at -1, so isOpen() must be checked before read() or
    // write(). Only Write creates the file; it opens for reading too, since update() reads the old
    // board through the same descriptor.
    LockedBoard(const std::string& path, Access access) {
        const int flags = access == Access::Write ? (O_RDWR | O_CREAT) : O_RDONLY;
        do {
            _fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
        } while (_fd < 0 && errno == EINTR);
        // The ownership check comes first, so a file that is refused is never waited on for its
        // lock.
        if (_fd >= 0 && !(ours() && lock(access == Access::Write ? LOCK_EX : LOCK_SH))) {
            ::close(_fd);
            _fd = -1;
        }
    }
    ~LockedBoard() {
        if (_fd >= 0) {
            ::close(_fd);
        }
    }
    LockedBoard(const LockedBoard&) = delete;
    LockedBoard& operator=(const LockedBoard&) = delete;

    bool isOpen() const { return _fd >= 0; }

    BoardState read() const {
        std::string text;
        char buffer[4096];
        for (off_t offset = 0;;) {
            const ssize_t n = ::pread(_fd, buffer, sizeof(buffer), offset);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            text.append(buffer, static_cast<std::size_t>(n));
            offset += n;
        }
        return parse(text);
    }

    // Needs Write access. The old text is cut off first, or a shorter board would leave the old
    // tail behind it; the exclusive lock keeps readers that take the lock from seeing the file
    // half written.
    bool write(const BoardState& state) const {
        const std::string text = format(state);
        return ::ftruncate(_fd, 0) == 0 && ::lseek(_fd, 0, SEEK_SET) == 0 && writeAll(_fd, text);
    }

private:
    // A regular file of this user, never a link to elsewhere nor another
    // user's file; a mode wider than the owner's is narrowed, since the board
    // carries whatever the user copied.
    bool ours() const {
        struct stat info {};
        if (::fstat(_fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
            return false;
        }
        // For mode 0644, 0644 & 077 is 044, so the file is set to 0600; a mode of 0600 passes
        // untouched.
        return (info.st_mode & 077) == 0 || ::fchmod(_fd, 0600) == 0;
    }

    // Waits until the lock is free; a signal that breaks the wait only starts it again.
    bool lock(int operation) const {
        int result = 0;
        do {
            result = ::flock(_fd, operation);
        } while (result != 0 && errno == EINTR);
        return result == 0;
    }

    // What is not such an object reads as an empty board: a peer's broken
    // write must not stop the next good one from being seen.
    static BoardState parse(const std::string& text) {
        BoardState state;
        rapidjson::Document document;
        if (persistence::parseJson(document, text.data(), text.size()).IsError() || !document.IsObject()) {
            return state;
        }
        const auto count = document.FindMember("changeCount");
        // A count of another type leaves 0, and the items are still read.
        if (count != document.MemberEnd() && count->value.IsInt64()) {
            state.changeCount = count->value.GetInt64();
        }
        const auto items = document.FindMember("items");
        if (items != document.MemberEnd() && items->value.IsObject()) {
            for (const auto& item : items->value.GetObject()) {
                if (item.value.IsString()) {
                    // The explicit lengths keep text with embedded zero bytes whole.
                    state.items[std::string(item.name.GetString(), item.name.GetStringLength())] =
                        std::string(item.value.GetString(), item.value.GetStringLength());
                }
            }
        }
        return state;
    }

    static std::string format(const BoardState& state) {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        writer.StartObject();
        writer.Key("changeCount");
        writer.Int64(state.changeCount);
        writer.Key("items");
        writer.StartObject();
        for (const auto& item : state.items) {
            writer.Key(item.first.data(), static_cast<rapidjson::SizeType>(item.first.size()));
            writer.String(item.second.data(), static_cast<rapidjson::SizeType>(item.second.size()));
        }
        writer.EndObject();
        writer.EndObject();
        return std::string(buffer.GetString(), buffer.GetSize());
    }

    int _fd = -1;
};

class FilePasteboard final : public IPasteboard {
public:
    explicit FilePasteboard(std::string path) : _path(std::move(path)) {}

    std::int64_t changeCount() const override { return current().changeCount; }

    std::int64_t clearContents() override {
        // Returned as it stands when the board cannot be opened for writing, since the change then
        // never runs.
        std::int64_t count = current().changeCount;
        update([&count](BoardState& state) {
            state.items.clear();
            count = ++state.changeCount;
        });
        return count;
    }

    // Leaves the change count alone: if clearContents() takes it from 4 to 5, two setString()
    // calls after it leave 5.
    bool setString(const std::string& text, const std::string& type) override {
        return update([&](BoardState& state) { state.items[type] = text; });
    }

    std::optional<std::string> stringForType(const std::string& type) const override {
        const BoardState state = current();
        const auto found = state.items.find(type);
        if (found == state.items.end()) {
            return std::nullopt;
        }
        return found->second;
    }

private:
    // A board nobody has written yet is empty, with the count 0.
    BoardState current() const {
        const LockedBoard board(_path, LockedBoard::Access::Read);
        return board.isOpen() ? board.read() : BoardState{};
    }

    // Reading and writing under one lock keeps two processes from overwriting each other's change.
    // The change must not call current(): its second descriptor would wait without end for the
    // lock this one holds.
    bool update(const std::function<void(BoardState&)>& change) {
        const LockedBoard board(_path, LockedBoard::Access::Write);
        if (!board.isOpen()) {
            return false;
        }
        BoardState state = board.read();
        change(state);
        return board.write(state);
    }

    std::string _path;
};

}  // namespace

std::shared_ptr<IPasteboard> IPasteboard::createFileBacked(const std::string& path) {
    return std::make_shared<FilePasteboard>(path);
}

}  // namespace macos
