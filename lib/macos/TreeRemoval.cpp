/*
 * Deletes a file, link or whole folder tree relative to open folder descriptors. removeTree splits
 * a path into parent and last step, opens the parent and hands over to removeTreeAt, which checks
 * the name and starts the recursion. From there removeEntry and removeFolder call each other: the
 * first unlinks whatever is not a folder, the second empties a folder and then removes it. A
 * failure does not stop the siblings from being tried, and an entry that is already gone counts as
 * removed.
 */
#include "macos/TreeRemoval.h"

#include <cerrno>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace macos {

namespace {

std::error_code lastError() { return std::error_code(errno, std::generic_category()); }

// The first failure stays the one reported.
void keepFirst(std::error_code& first, std::error_code next) {
    if (!first) {
        first = next;
    }
}

std::error_code removeEntry(int folder, const std::string& name, int depth, int deepest);

// The entry itself has depth 0, so with deepest 0 its files go but a folder inside it, at depth 1,
// is refused unopened.
std::error_code removeFolder(int parent, const std::string& name, int depth, int deepest) {
    if (depth > deepest) {
        return std::make_error_code(std::errc::filename_too_long);
    }
    // Opened as the folder it was seen to be: one that became a link
    // meanwhile is not followed, and goes as a link.
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            return {};
        }
        if (errno == ENOTDIR || errno == ELOOP) {
            return removeEntry(parent, name, depth, deepest);
        }
        return lastError();
    }
    DIR* const folder = ::fdopendir(fd);
    if (folder == nullptr) {
        // Taken before close, which may overwrite errno.
        const std::error_code error = lastError();
        ::close(fd);
        return error;
    }
    // The names are gathered before anything is removed, since what readdir returns for a folder
    // that changes during the scan is unspecified.
    std::vector<std::string> entries;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string entryName = entry->d_name;
        if (entryName != "." && entryName != "..") {
            entries.push_back(entryName);
        }
    }
    std::error_code first;
    for (const auto& entry : entries) {
        keepFirst(first, removeEntry(::dirfd(folder), entry, depth + 1, deepest));
    }
    ::closedir(folder);
    // Fails as not empty when a child stayed; keepFirst then still reports the child's own error.
    if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
        keepFirst(first, lastError());
    }
    return first;
}

std::error_code removeEntry(int folder, const std::string& name, int depth, int deepest) {
    struct stat facts {};
    if (::fstatat(folder, name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? std::error_code() : lastError();
    }
    if (S_ISDIR(facts.st_mode)) {
        return removeFolder(folder, name, depth, deepest);
    }
    // Removes the name itself: a link goes, what it leads to stays.
    if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT) {
        // A folder put in its place meanwhile is removed as one.
        return errno == EISDIR ? removeFolder(folder, name, depth, deepest) : lastError();
    }
    return {};
}

}  // namespace

std::error_code removeTreeAt(int folder, const std::string& name, int deepest) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    return removeEntry(folder, name, 0, deepest);
}

std::error_code removeTree(const std::string& path, int deepest) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') {
        trimmed.pop_back();
    }
    // "a/b/" gives parent "a" and name "b"; "b" gives parent "." and "/b" gives parent "/". For
    // "/" the name is empty, which removeTreeAt refuses.
    const std::size_t slash = trimmed.rfind('/');
    const std::string parent =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : trimmed.substr(0, slash));
    const std::string name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    const int folder = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        return errno == ENOENT ? std::error_code() : lastError();
    }
    const std::error_code error = removeTreeAt(folder, name, deepest);
    ::close(folder);
    return error;
}

}  // namespace macos
