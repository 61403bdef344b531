/*
 * Reads, writes and removes extended attributes through the Linux calls, and turns to side files
 * when the file system does not support them. Each operation tries the real attribute first and
 * looks at the side file only after such a refusal; other errors are reported as failures. The
 * object holds no state, so each call decides afresh.
 */
#include "macos/ExtendedAttributes.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace macos {

namespace {

// Linux keeps attributes of unprivileged programs in the "user." namespace.
std::string linuxName(const std::string& name) {
    return "user." + name;
}

// A missing attribute or file is not a refusal, so it never leads to a side file.
bool refused(int error) {
    return error == ENOTSUP || error == EOPNOTSUPP;
}

// Where the file system refuses user attributes (ramfs, some network and
// overlay mounts), the value is kept in a hidden file beside the target:
// ".<target name>.<attribute name>.xattr". Only used after such a refusal, so
// a file system that has attributes never sees side files.
std::string sideFile(const std::string& path, const std::string& name) {
    std::string target = path;
    // Trailing slashes go first, so a folder's side file lies beside it and not inside: "/a/b/"
    // with the name "k" gives "/a/.b.k.xattr". The name carries no "user." prefix here.
    while (target.size() > 1 && target.back() == '/') {
        target.pop_back();
    }
    const auto slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string leaf = slash == std::string::npos ? target : target.substr(slash + 1);
    return folder + "." + leaf + "." + name + ".xattr";
}

bool exists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

bool readSideFile(const std::string& path, const std::string& name, std::string& value) {
    std::ifstream in(sideFile(path, name), std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream content;
    content << in.rdbuf();
    value = content.str();
    return true;
}

class LinuxExtendedAttributes final : public IExtendedAttributes {
public:
    std::int64_t size(const std::string& path, const std::string& name) const override {
        const ssize_t n = ::getxattr(path.c_str(), linuxName(name).c_str(), nullptr, 0);
        // errno is looked at right after the call, before anything else can change it.
        if (n >= 0 || !refused(errno)) {
            return n;
        }
        std::string value;
        return readSideFile(path, name, value) ? static_cast<std::int64_t>(value.size()) : -1;
    }

    std::int64_t read(const std::string& path, const std::string& name, char* buffer,
                      std::size_t capacity) const override {
        const ssize_t n = ::getxattr(path.c_str(), linuxName(name).c_str(), buffer, capacity);
        if (n >= 0 || !refused(errno)) {
            return n;
        }
        std::string value;
        // A value larger than the buffer fails as a whole and is never cut short.
        if (!readSideFile(path, name, value) || value.size() > capacity) {
            return -1;
        }
        value.copy(buffer, value.size());
        return static_cast<std::int64_t>(value.size());
    }

    bool write(const std::string& path, const std::string& name, const std::string& value) override {
        if (::setxattr(path.c_str(), linuxName(name).c_str(), value.data(), value.size(), 0) == 0) {
            return true;
        }
        // Without the check for the target, a side file could be made for a file that does not
        // exist. errno is tested first because exists() may change it.
        if (!refused(errno) || !exists(path)) {
            return false;
        }
        // Replaced whole through a rename, so a reader never sees half a value.
        const std::string file = sideFile(path, name);
        const std::string temporary = file + ".new";
        {
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            out << value;
            // Flushed before the check, so a full disk shows up here; the block then closes the
            // file before it is renamed.
            out.flush();
            if (!out) {
                std::remove(temporary.c_str());
                return false;
            }
        }
        if (std::rename(temporary.c_str(), file.c_str()) != 0) {
            std::remove(temporary.c_str());
            return false;
        }
        return true;
    }

    bool remove(const std::string& path, const std::string& name) override {
        // Removing an attribute that is not there succeeds, here and with side files below.
        if (::removexattr(path.c_str(), linuxName(name).c_str()) == 0 || errno == ENODATA) {
            return true;
        }
        if (!refused(errno)) {
            return false;
        }
        return std::remove(sideFile(path, name).c_str()) == 0 || errno == ENOENT;
    }
};

}  // namespace

std::unique_ptr<IExtendedAttributes> IExtendedAttributes::create() {
    return std::make_unique<LinuxExtendedAttributes>();
}

}  // namespace macos
