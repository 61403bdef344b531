#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace macos {

// The plain-text type (NSPasteboardTypeString).
inline constexpr const char* kPasteboardTypeString = "public.utf8-plain-text";

// A pasteboard (NSPasteboard): items by type, each held as a text here, and
// a change count that moves with every clear. Two boards stand in for the
// general one: one in memory (the process's own, and the unit tests'), and a
// file-backed board that other processes (a test's peer, a second program)
// read and write too.
//
// The board file is a JSON object, read and written whole under flock(2) on
// the file itself (shared to read, exclusive to write):
//
//   {"changeCount": 7, "items": {"public.utf8-plain-text": "copied text"}}
//
// It is its owner's only: created with mode 0600, and a file that is not a
// regular file of the process's user (a link, another user's file) is never
// read or written; one of ours with a wider mode is narrowed to 0600 first.
class IPasteboard {
public:
    // The general pasteboard the settings describe (below).
    static std::shared_ptr<IPasteboard> create();
    static std::shared_ptr<IPasteboard> createInMemory();
    static std::shared_ptr<IPasteboard> createFileBacked(const std::string& path);

    virtual ~IPasteboard() = default;

    virtual std::int64_t changeCount() const = 0;
    // Drops every item; the new change count. A board that cannot be written
    // answers its count unchanged.
    virtual std::int64_t clearContents() = 0;
    // Puts the item of the type beside the others, leaving the count as it is;
    // false when the board cannot be written.
    virtual bool setString(const std::string& text, const std::string& type) = 0;
    // The item of the type; nothing when the board holds none.
    virtual std::optional<std::string> stringForType(const std::string& type) const = 0;
};

// The general pasteboard: file-backed when the stand-in settings name a
// board file ("pasteboardFile"), else the process's board in memory, unless
// a test installed another (nullptr goes back to the setting's board).
IPasteboard& generalPasteboard();
void setGeneralPasteboard(std::shared_ptr<IPasteboard> board);
// The board file of the settings; the general pasteboard follows it.
void setPasteboardFile(const std::string& path);
std::string pasteboardFile();

}  // namespace macos
