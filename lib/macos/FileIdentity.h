#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace macos {

// Which file a path or an open file is (device and inode, which a replace
// through a new file changes), with its size and its change times as the
// file system keeps them.
struct FileIdentity {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    long long size = 0;
    timespec modified{};
    timespec changed{};

    // The same file, whatever happened to its content.
    bool isSameFileAs(const FileIdentity& other) const { return device == other.device && inode == other.inode; }
    // The same file, unchanged as far as its size and times tell.
    bool operator==(const FileIdentity& other) const {
        return isSameFileAs(other) && size == other.size && sameTime(modified, other.modified) &&
               sameTime(changed, other.changed);
    }
    bool operator!=(const FileIdentity& other) const { return !(*this == other); }

private:
    static bool sameTime(const timespec& a, const timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    }
};

// The file at the path now (following a symbolic link); nothing when it is
// missing or cannot be looked at.
std::optional<FileIdentity> fileIdentityAt(const std::string& path);

// What the path names itself: a symbolic link there is not followed but is a
// file of its own. Nothing when it is missing or cannot be looked at.
std::optional<FileIdentity> entryIdentityAt(const std::string& path);

// The open file; nothing when the descriptor names none.
std::optional<FileIdentity> fileIdentityOf(int descriptor);

// Whether the open file is the one at the path now: false once it was removed
// or replaced there, also when a symbolic link to it took its place.
bool isFileAtPath(int descriptor, const std::string& path);

// The whole content of a file with the identity of the open file it was
// read from, so that the two always belong together.
struct WholeFile {
    // Of the open file; of the path when it is there but could not be
    // opened; nothing when it is missing.
    std::optional<FileIdentity> identity;
    std::string content;
    // The file is there but could not be read whole.
    bool failed = false;
};
WholeFile readWholeFile(const std::string& path);

}  // namespace macos
