/*
 * Makes the folder, mounts a file system without a backing device on it, and undoes only a mount
 * that succeeded.
 */
#include "support/ScopedMount.h"

#include <sys/mount.h>

#include <filesystem>
#include <system_error>
#include <utility>

namespace testsupport {

ScopedMount::ScopedMount(std::string mountPoint, const std::string& type, const std::string& options)
    : _path(std::move(mountPoint)) {
    std::error_code ignored;
    std::filesystem::create_directories(_path, ignored);
    _mounted = ::mount("none", _path.c_str(), type.c_str(), 0, options.empty() ? nullptr : options.c_str()) == 0;
}

ScopedMount::~ScopedMount() {
    if (_mounted) {
        // A plain unmount fails while something still uses the mount; the lazy one detaches it
        // from the tree at once.
        if (::umount(_path.c_str()) != 0) {
            ::umount2(_path.c_str(), MNT_DETACH);
        }
    }
}

}  // namespace testsupport
