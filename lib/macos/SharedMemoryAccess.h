#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace macos {

// Which object a name leads to: another object made under the same name has
// another identity, for as long as anyone holds the old one.
struct SharedObjectIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    bool operator==(const SharedObjectIdentity& other) const {
        return device == other.device && inode == other.inode;
    }
    bool operator!=(const SharedObjectIdentity& other) const { return !(*this == other); }
};

// Who may read or write a named shared-memory object besides its owner.
struct SharedObjectAccess {
    std::uint32_t owner = 0;
    // Users named one by one who may read or write it.
    std::vector<std::uint32_t> users;
    // Whether the members of its group, or every user, may read or write it.
    bool groupOrOthers = false;
    // Whether the name leads to a plain object of shared memory: not a
    // symbolic link, a folder or any other kind of file.
    bool plain = true;
    // The object the name led to when its access was read.
    SharedObjectIdentity identity;
};

// What stood at a name made free for an object of one's own.
struct ForeignObject {
    enum class Kind { Plain, Link, Folder, Other };
    Kind kind = Kind::Plain;
    std::uint32_t owner = 0;
    // Whether it is gone now.
    bool removed = false;
};

// Tells one who keeps what it read of some objects when to read it again.
class ISharedObjectWatch {
public:
    virtual ~ISharedObjectWatch();

    // Watches the object the name leads to now, in place of the one it led
    // to when last added; add it before reading what is kept. False when it
    // cannot be watched (it is gone, or nothing can watch): nothing read of
    // it may then be kept.
    virtual bool add(const std::string& name) = 0;
    // No longer watches the object added under the name.
    virtual void remove(const std::string& name) = 0;
    // True when a watched object may have been removed, renamed or put out
    // of its name's reach, or had its owner or rights changed, since it was
    // added or this was last asked; also whenever that cannot be told.
    virtual bool changed() = 0;
};

// The access rights of the named shared-memory objects that back the message
// queues between processes: the file of each in a folder of its own on the
// Mac, an object of POSIX shared memory here.
class ISharedMemoryAccess {
public:
    // The Linux stand-in: the objects in /dev/shm, their users kept as POSIX
    // access-control entries (the file system of /dev/shm holds them).
    static std::shared_ptr<ISharedMemoryAccess> create();

    virtual ~ISharedMemoryAccess();

    // From now on only the object's owner, and the user given, may read and
    // write it; any entry for another user is taken away. False when the
    // object is missing, is not the own of the process's user, or its rights
    // cannot be set.
    virtual bool restrictTo(const std::string& name, std::optional<std::uint32_t> user) = 0;
    // Who may use the object, and which object the name leads to now;
    // nothing when it is missing.
    virtual std::optional<SharedObjectAccess> access(const std::string& name) = 0;
    // The names of the objects that begin with the prefix.
    virtual std::vector<std::string> namesStartingWith(const std::string& prefix) = 0;
    // Makes the name free for an object of the process's own user, unless a
    // plain one of that user stands there: whatever else stands there (a
    // symbolic link, a folder with all it holds, any other kind of file, an
    // object of another user) is removed, never followed or opened. What
    // stood there; nothing when there was none to remove.
    virtual std::optional<ForeignObject> removeForeign(const std::string& name) = 0;
    // A watch over none yet. It holds a descriptor while it lives.
    virtual std::unique_ptr<ISharedObjectWatch> watch() = 0;
};

// The process's stand-in: the Linux one unless a test installed another
// (nullptr puts the Linux one back).
std::shared_ptr<ISharedMemoryAccess> sharedMemoryAccess();
void setSharedMemoryAccess(std::shared_ptr<ISharedMemoryAccess> access);

}  // namespace macos
