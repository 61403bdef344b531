#include "common/handler/InstallationRemoval.h"

#include "macos/UserDatabase.h"

#include <boost/filesystem/operations.hpp>

#include <set>

namespace common::handler {

namespace {

namespace fs = boost::filesystem;

// Folders of the operating system (of both the Mac and Linux) that hold far
// more than one installation.
const std::set<std::string>& systemFolders() {
    static const std::set<std::string> folders{
        "/Applications", "/Library", "/System", "/Users", "/Volumes", "/bin", "/boot", "/dev", "/etc", "/home",
        "/lib", "/lib32", "/lib64", "/libx32", "/media", "/mnt", "/opt", "/private", "/proc", "/root", "/run",
        "/sbin", "/srv", "/sys", "/tmp", "/usr", "/usr/bin", "/usr/lib", "/usr/libexec", "/usr/local",
        "/usr/local/bin", "/usr/local/lib", "/usr/sbin", "/usr/share", "/var", "/var/lib", "/var/tmp",
        "/var/run", "/var/log", "/var/opt"};
    return folders;
}

// `inner` is `outer` or lies below it.
bool within(const fs::path& inner, const fs::path& outer) {
    auto o = outer.begin();
    for (auto i = inner.begin(); o != outer.end(); ++i, ++o) {
        if (i == inner.end() || *i != *o) {
            return false;
        }
    }
    return true;
}

fs::path normalised(const fs::path& path) {
    boost::system::error_code error;
    const fs::path canonical = fs::weakly_canonical(path, error);
    return (error ? path : canonical).lexically_normal();
}

}  // namespace

std::string refusalToDeleteInstallation(const fs::path& folder, const fs::path& bundle) {
    const fs::path target = normalised(folder);
    const std::string text = target.string();
    if (!target.is_absolute() || text.size() < 2) {
        return "not an absolute folder below the root";
    }
    if (systemFolders().count(text) != 0) {
        return "a system folder";
    }
    for (const auto& user : macos::userDatabase()->localUsers()) {
        if (!user.homeFolder.empty() && user.homeFolder != "/" && within(normalised(user.homeFolder), target)) {
            return "a user's home folder";
        }
    }
    const fs::path holder = normalised(bundle);
    boost::system::error_code error;
    if (holder.parent_path() != target || !fs::exists(holder, error)) {
        return "it does not hold this installation's bundle";
    }
    if (!fs::is_directory(target / "appdata", error)) {
        return "it does not hold this installation's appdata folder";
    }
    return {};
}

}  // namespace common::handler
