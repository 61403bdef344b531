// POSIX shared memory lives in /dev/shm, a tmpfs that keeps POSIX
// access-control lists in the extended attribute "system.posix_acl_access".
// The list is written in the kernel's own form, so no library is needed.
#include "macos/SharedMemoryAccess.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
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

// The folder's events, which the kernel queues before the call that causes
// them returns: whatever a peer did to its object before it told us is
// seen at the next read.
class SharedObjectWatchLinux final : public ISharedObjectWatch {
public:
    SharedObjectWatchLinux() : _fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        constexpr std::uint32_t kEvents =
            IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
        if (_fd >= 0 && ::inotify_add_watch(_fd, kFolder, kEvents) < 0) {
            giveUp();
        }
    }
    ~SharedObjectWatchLinux() override { giveUp(); }
    SharedObjectWatchLinux(const SharedObjectWatchLinux&) = delete;
    SharedObjectWatchLinux& operator=(const SharedObjectWatchLinux&) = delete;

    bool changed() override {
        bool changed = false;
        while (_fd >= 0) {
            alignas(inotify_event) char events[4096];
            const ssize_t size = ::read(_fd, events, sizeof(events));
            if (size > 0) {
                changed = true;
                if (watchEnded(events, static_cast<std::size_t>(size))) {
                    giveUp();
                }
            } else if (size < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return changed;
            } else if (size < 0 && errno == EINTR) {
                continue;
            } else {
                giveUp();
            }
        }
        // Nothing watches any more: every object may have changed.
        return true;
    }

private:
    // The folder went away, or was unmounted, and with it the watch.
    static bool watchEnded(const char* events, std::size_t size) {
        for (std::size_t at = 0; at + sizeof(inotify_event) <= size;) {
            inotify_event event {};
            std::memcpy(&event, events + at, sizeof(event));
            if ((event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) != 0) {
                return true;
            }
            at += sizeof(inotify_event) + event.len;
        }
        return false;
    }
    void giveUp() {
        if (_fd >= 0) {
            ::close(_fd);
            _fd = -1;
        }
    }

    int _fd;
};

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

    std::unique_ptr<ISharedObjectWatch> watch() override { return std::make_unique<SharedObjectWatchLinux>(); }
};

}  // namespace

std::shared_ptr<ISharedMemoryAccess> ISharedMemoryAccess::create() {
    return std::make_shared<SharedMemoryAccessLinux>();
}

}  // namespace macos
