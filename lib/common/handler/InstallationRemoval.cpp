#include "common/handler/InstallationRemoval.h"

#include "macos/TreeRemoval.h"
#include "macos/UserDatabase.h"

#include <boost/filesystem/operations.hpp>

#include <set>
#include <string>

#include <unistd.h>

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

// The folders of a home folder that users keep their own files, programs
// and settings in: a bundle started from ~/Applications has every other
// program of the user beside it.
const std::set<std::string>& userFolders() {
    static const std::set<std::string> folders{"Applications", "Desktop", "Documents", "Downloads", "Library",
                                               "Movies",       "Music",   "Pictures",  "Public"};
    return folders;
}

// A folder every user may write in (a shared folder such as /Users/Shared or
// /dev/shm, sticky or not) holds the files of them all.
bool othersMayWriteIn(const fs::path& folder) {
    boost::system::error_code error;
    const fs::file_status status = fs::status(folder, error);
    return !error && fs::is_directory(status) && (status.permissions() & fs::others_write) != 0;
}

// Deeper than any installation's folders nest; each level holds a descriptor
// while it goes.
constexpr int kDeepestFolder = 128;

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
    fs::path normal = (error ? path : canonical).lexically_normal();
    // "/a/b/" and "/a/b" are one folder.
    if (normal.filename() == ".") {
        normal = normal.parent_path();
    }
    return normal;
}

bool isBelowTheRoot(const fs::path& folder) {
    return folder.is_absolute() && folder.string().size() >= 2;
}

// Removes one item. The role's own threads still write into some of them
// while it goes (the log sink opens its file in "appdata" anew for every
// line), and a file made in a folder while the folder is removed would keep
// the folder. So the item is first renamed out of the way, where nothing
// writing by its name can reach it, and removed there.
void removeItem(const fs::path& item, const ILogger& logger) {
    boost::system::error_code error;
    fs::path doomed = item;
    const fs::path aside =
        item.parent_path() / ("." + item.filename().string() + ".removing-" + std::to_string(::getpid()));
    if (!fs::exists(fs::symlink_status(aside, error))) {
        fs::rename(item, aside, error);
        if (!error) {
            doomed = aside;
        }
    }
    // Another user who may write somewhere inside could put a link in place
    // of a folder while it goes: nothing is followed.
    if (const std::error_code failure = macos::removeTree(doomed.string(), kDeepestFolder)) {
        logger.error("delete error: %s: %s", item.string().c_str(), failure.message().c_str());
    }
}

}  // namespace

std::string refusalToRemoveFolder(const fs::path& folder) {
    const fs::path target = normalised(folder);
    if (!isBelowTheRoot(target)) {
        return "not an absolute folder below the root";
    }
    if (systemFolders().count(target.string()) != 0) {
        return "a system folder";
    }
    if (othersMayWriteIn(target)) {
        return "a folder every user may write in";
    }
    for (const auto& user : macos::userDatabase()->localUsers()) {
        if (user.homeFolder.empty() || user.homeFolder == "/") {
            continue;
        }
        const fs::path home = normalised(user.homeFolder);
        if (within(home, target)) {
            return "a user's home folder";
        }
        if (target.parent_path() == home && userFolders().count(target.filename().string()) != 0) {
            return "a folder of a user's own files";
        }
    }
    return {};
}

void removeInstallation(const Installation& installation, const ILogger& logger) {
    for (const fs::path& folderGiven : installation.folders) {
        const fs::path folder = normalised(folderGiven);
        boost::system::error_code error;
        if (!fs::exists(fs::symlink_status(folder, error))) {
            continue;
        }
        const std::string refusal = refusalToRemoveFolder(folder);
        if (refusal.empty()) {
            removeItem(folder, logger);
            continue;
        }
        if (!isBelowTheRoot(folder)) {
            logger.error("Not deleting the installation in %s: %s", folderGiven.string().c_str(), refusal.c_str());
            continue;
        }
        logger.info("Keeping %s: %s; only the installation's own items go", folder.string().c_str(),
                    refusal.c_str());
        for (const fs::path& itemGiven : installation.items) {
            // A link goes as a link: what it points to is not the
            // installation's. So the item itself is never resolved.
            const fs::path item = normalised(itemGiven.parent_path()) / itemGiven.filename();
            if (!within(item, folder) || item == folder || !fs::exists(fs::symlink_status(item, error))) {
                continue;
            }
            removeItem(item, logger);
            // The folders made to hold it go too, once nothing else is in them.
            for (fs::path parent = item.parent_path(); parent != folder && within(parent, folder);
                 parent = parent.parent_path()) {
                if (!fs::is_empty(parent, error) || error || !fs::remove(parent, error)) {
                    break;
                }
            }
        }
    }
}

}  // namespace common::handler
