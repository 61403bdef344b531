// POSIX shared memory lives in /dev/shm, a tmpfs that keeps POSIX
// access-control lists in the extended attribute "system.posix_acl_access".
// The list is written in the kernel's own form, so no library is needed.
#include "macos/SharedMemoryAccess.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace macos {
namespace {

constexpr const char* kFolder = "/dev/shm";
constexpr const char* kAclAttribute = "system.posix_acl_access";

// The kernel's form of an access-control list: a version, then entries of a
// tag, the rights and an id, every field little-endian, sorted by tag and id.
constexpr std::uint32_t kAclVersion = 2;
constexpr std::uint16_t kUserObject = 0x01;
constexpr std::uint16_t kUser = 0x02;
constexpr std::uint16_t kGroupObject = 0x04;
constexpr std::uint16_t kGroup = 0x08;
constexpr std::uint16_t kMask = 0x10;
constexpr std::uint16_t kOther = 0x20;
constexpr std::uint32_t kNoId = 0xFFFFFFFFu;
constexpr std::uint16_t kReadWrite = 06;
constexpr std::size_t kHeaderSize = 4;
constexpr std::size_t kEntrySize = 8;

void putLittleEndian(std::string& out, std::uint64_t value, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

std::uint64_t readLittleEndian(const unsigned char* data, std::size_t bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
        value |= static_cast<std::uint64_t>(data[i]) << (8 * i);
    }
    return value;
}

void putEntry(std::string& out, std::uint16_t tag, std::uint16_t rights, std::uint32_t id) {
    putLittleEndian(out, tag, 2);
    putLittleEndian(out, rights, 2);
    putLittleEndian(out, id, 4);
}

// The owner and one more user may read and write; nobody else.
std::string ownerAndUser(std::uint32_t user) {
    std::string acl;
    putLittleEndian(acl, kAclVersion, 4);
    putEntry(acl, kUserObject, kReadWrite, kNoId);
    putEntry(acl, kUser, kReadWrite, user);
    putEntry(acl, kGroupObject, 0, kNoId);
    putEntry(acl, kMask, kReadWrite, kNoId);
    putEntry(acl, kOther, 0, kNoId);
    return acl;
}

// Reads the users and the group and others' rights out of a list; false
// when it is not one of the kernel's form.
bool readAcl(const unsigned char* data, std::size_t size, SharedObjectAccess& access) {
    if (size < kHeaderSize || (size - kHeaderSize) % kEntrySize != 0) {
        return false;
    }
    if (readLittleEndian(data, 4) != kAclVersion) {
        return false;
    }
    const auto tagAt = [&](std::size_t at) { return static_cast<std::uint16_t>(readLittleEndian(data + at, 2)); };
    const auto rightsAt = [&](std::size_t at) {
        return static_cast<std::uint16_t>(readLittleEndian(data + at + 2, 2));
    };
    // The mask limits every entry but the owner's and the others', wherever
    // it stands in the list.
    std::uint16_t mask = 07;
    for (std::size_t at = kHeaderSize; at < size; at += kEntrySize) {
        if (tagAt(at) == kMask) {
            mask = rightsAt(at);
        }
    }
    for (std::size_t at = kHeaderSize; at < size; at += kEntrySize) {
        const std::uint16_t tag = tagAt(at);
        const std::uint16_t rights = rightsAt(at);
        const bool mayUse = (rights & kReadWrite) != 0;
        const bool maskedMayUse = (rights & mask & kReadWrite) != 0;
        if (tag == kUser && maskedMayUse) {
            access.users.push_back(static_cast<std::uint32_t>(readLittleEndian(data + at + 4, 4)));
        } else if ((tag == kGroupObject || tag == kGroup) && maskedMayUse) {
            access.groupOrOthers = true;
        } else if (tag == kOther && mayUse) {
            access.groupOrOthers = true;
        }
    }
    return true;
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : _fd(fd) {}
    ~FileDescriptor() {
        if (_fd >= 0) {
            ::close(_fd);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return _fd; }

private:
    int _fd;
};

bool ownerOnly(int fd) {
    if (::fremovexattr(fd, kAclAttribute) != 0 && errno != ENODATA && errno != EOPNOTSUPP) {
        return false;
    }
    return ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
}

// The events of each object watched, which the kernel queues before the
// call that causes them returns: whatever a peer did to its object before
// it told us is seen at the next read. Removing a name, or renaming another
// object onto it, changes the link count of the object it led to.
class SharedObjectWatchLinux final : public ISharedObjectWatch {
public:
    SharedObjectWatchLinux() : _fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~SharedObjectWatchLinux() override {
        if (_fd >= 0) {
            ::close(_fd);
        }
    }
    SharedObjectWatchLinux(const SharedObjectWatchLinux&) = delete;
    SharedObjectWatchLinux& operator=(const SharedObjectWatchLinux&) = delete;

    bool add(const std::string& name) override {
        const std::string path = std::string(kFolder) + "/" + name;
        const int watch = _fd < 0 ? -1 : ::inotify_add_watch(_fd, path.c_str(), kEvents | IN_DONT_FOLLOW);
        const auto found = _watches.find(name);
        if (found != _watches.end() && found->second != watch) {
            release(found);
        }
        if (watch < 0) {
            return false;
        }
        _watches[name] = watch;
        return true;
    }

    void remove(const std::string& name) override {
        const auto found = _watches.find(name);
        if (found != _watches.end()) {
            release(found);
        }
    }

    bool changed() override {
        if (_fd < 0) {
            return true;
        }
        // Asked before every frame a sender sends, and nearly always with
        // nothing waiting: counting what waits costs less than a read that
        // finds nothing. The count and the read look at the same queue of
        // events; when the count fails or finds some, they are read away.
        int waiting = 0;
        if (::ioctl(_fd, FIONREAD, &waiting) == 0 && waiting == 0) {
            return false;
        }
        bool changed = false;
        for (;;) {
            alignas(inotify_event) char events[4096];
            const ssize_t size = ::read(_fd, events, sizeof(events));
            if (size > 0) {
                // Also a watch the kernel ended, or events it could not keep.
                changed = true;
            } else if (size < 0 && errno == EINTR) {
                continue;
            } else {
                // Nothing waiting (EAGAIN), or nothing can be read: then no
                // event is ever missed by saying so.
                return changed || !(size < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
            }
        }
    }

private:
    static constexpr std::uint32_t kEvents = IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

    // The watch of an object holds it in memory. Names that lead to the same
    // object share one watch.
    void release(std::map<std::string, int>::iterator entry) {
        const int watch = entry->second;
        _watches.erase(entry);
        const bool shared = std::any_of(_watches.begin(), _watches.end(),
                                        [&](const auto& other) { return other.second == watch; });
        if (!shared) {
            ::inotify_rm_watch(_fd, watch);
        }
    }

    int _fd;
    std::map<std::string, int> _watches;
};

// A name of an object in the folder itself, never one that leads elsewhere.
bool isObjectName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

ForeignObject::Kind kindOf(mode_t mode) {
    if (S_ISREG(mode)) {
        return ForeignObject::Kind::Plain;
    }
    if (S_ISLNK(mode)) {
        return ForeignObject::Kind::Link;
    }
    return S_ISDIR(mode) ? ForeignObject::Kind::Folder : ForeignObject::Kind::Other;
}

// A folder is not gone before it is empty; one that keeps filling up as it
// is emptied, or that nests deeper than any sane one, stays.
constexpr int kDeepestFolder = 32;

bool removeEntry(int folder, const std::string& name, int depth);

bool removeFolder(int parent, const std::string& name, int depth) {
    if (depth > kDeepestFolder) {
        return false;
    }
    // Opened as the folder it was seen to be: one that became a link
    // meanwhile is not followed, and goes as a link.
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT || ((errno == ENOTDIR || errno == ELOOP) && removeEntry(parent, name, depth));
    }
    DIR* const folder = ::fdopendir(fd);
    if (folder == nullptr) {
        ::close(fd);
        return false;
    }
    std::vector<std::string> entries;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string entryName = entry->d_name;
        if (entryName != "." && entryName != "..") {
            entries.push_back(entryName);
        }
    }
    for (const auto& entry : entries) {
        removeEntry(::dirfd(folder), entry, depth + 1);
    }
    ::closedir(folder);
    return ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
}

bool removeEntry(int folder, const std::string& name, int depth) {
    struct stat facts {};
    if (::fstatat(folder, name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT;
    }
    if (S_ISDIR(facts.st_mode)) {
        return removeFolder(folder, name, depth);
    }
    // Removes the name itself: a link goes, what it leads to stays.
    return ::unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT;
}

class SharedMemoryAccessLinux final : public ISharedMemoryAccess {
public:
    bool restrictTo(const std::string& name, std::optional<std::uint32_t> user) override {
        // Reading is enough: the rights of an object are its owner's to set.
        const FileDescriptor object(::shm_open(("/" + name).c_str(), O_RDONLY, 0));
        struct stat facts {};
        if (object.get() < 0 || ::fstat(object.get(), &facts) != 0 || !S_ISREG(facts.st_mode) ||
            facts.st_uid != ::geteuid()) {
            return false;
        }
        if (user && *user != facts.st_uid) {
            const std::string acl = ownerAndUser(*user);
            if (::fsetxattr(object.get(), kAclAttribute, acl.data(), acl.size(), 0) == 0) {
                return true;
            }
            // Where no list can be kept the object stays its owner's only.
            ownerOnly(object.get());
            return false;
        }
        return ownerOnly(object.get());
    }

    std::optional<SharedObjectAccess> access(const std::string& name) override {
        const std::string path = std::string(kFolder) + "/" + name;
        struct stat facts {};
        if (::lstat(path.c_str(), &facts) != 0) {
            return std::nullopt;
        }
        SharedObjectAccess access;
        access.owner = facts.st_uid;
        access.identity = SharedObjectIdentity{static_cast<std::uint64_t>(facts.st_dev),
                                               static_cast<std::uint64_t>(facts.st_ino)};
        if (!S_ISREG(facts.st_mode)) {
            // Not an object shared memory makes; nothing vouches for it.
            access.plain = false;
            access.groupOrOthers = true;
            return access;
        }
        constexpr mode_t kGroupOrOthers = S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
        if ((facts.st_mode & kGroupOrOthers) == 0) {
            // Where a list is kept, the group's bits are its mask, which
            // limits every entry but the owner's and the others': with them
            // and the others' bits clear nobody else may read or write,
            // whatever the list names. Senders look before every frame, and
            // this spares them reading the list.
            return access;
        }
        unsigned char acl[kHeaderSize + 32 * kEntrySize];
        const ssize_t size = ::lgetxattr(path.c_str(), kAclAttribute, acl, sizeof(acl));
        if (size >= 0) {
            if (!readAcl(acl, static_cast<std::size_t>(size), access)) {
                access.groupOrOthers = true;
            }
            return access;
        }
        if (errno != ENODATA && errno != EOPNOTSUPP) {
            // A list too long to be ours, or one that cannot be read.
            access.groupOrOthers = true;
            return access;
        }
        // No list: the mode says it all, and it lets others in.
        access.groupOrOthers = true;
        return access;
    }

    std::vector<std::string> namesStartingWith(const std::string& prefix) override {
        std::vector<std::string> names;
        DIR* folder = ::opendir(kFolder);
        if (folder == nullptr) {
            return names;
        }
        while (const dirent* entry = ::readdir(folder)) {
            const std::string name = entry->d_name;
            if (name.compare(0, prefix.size(), prefix) == 0 && name != "." && name != "..") {
                names.push_back(name);
            }
        }
        ::closedir(folder);
        return names;
    }

    std::optional<ForeignObject> removeForeign(const std::string& name) override {
        if (!isObjectName(name)) {
            return std::nullopt;
        }
        const FileDescriptor folder(::open(kFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat facts {};
        if (folder.get() < 0 || ::fstatat(folder.get(), name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0) {
            return std::nullopt;
        }
        ForeignObject foreign;
        foreign.kind = kindOf(facts.st_mode);
        foreign.owner = facts.st_uid;
        if (foreign.kind == ForeignObject::Kind::Plain && facts.st_uid == ::geteuid()) {
            return std::nullopt;
        }
        foreign.removed = removeEntry(folder.get(), name, 0);
        return foreign;
    }

    std::unique_ptr<ISharedObjectWatch> watch() override { return std::make_unique<SharedObjectWatchLinux>(); }
};

}  // namespace

std::shared_ptr<ISharedMemoryAccess> ISharedMemoryAccess::create() {
    return std::make_shared<SharedMemoryAccessLinux>();
}

}  // namespace macos
