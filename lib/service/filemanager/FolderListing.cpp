#include "service/filemanager/FolderListing.h"

#include "common/logging/ForeignText.h"
#include "common/logging/ILogger.h"
#include "common/util/Time.h"

#include <boost/filesystem/operations.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <exception>

namespace quillon::service {

namespace fs = boost::filesystem;

namespace {

constexpr std::int32_t kListed = 0;
constexpr std::int32_t kFailed = 1;
constexpr std::int32_t kDenied = 2;

boost::system::error_code lastError() {
    return boost::system::error_code(errno, boost::system::system_category());
}

// The entry at `at` (relative to the folder, or a path with AT_FDCWD), its
// link followed, shown as `name`, from one status query: a listing asks
// once per entry, where the size and the date asked for apart would ask
// twice more, each time walking the whole path again. False, with the
// error, when the status cannot be read for another reason than nothing
// being there.
bool entryAt(int folder, const char* at, const std::string& name, common::EntryInfo& entry,
             boost::system::error_code& error) {
    struct stat status {};
    if (::fstatat(folder, at, &status, 0) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            // A link whose target is gone: listed, but empty.
            return true;
        }
        error = lastError();
        return false;
    }
    entry.name = name;
    entry.isFolder = S_ISDIR(status.st_mode);
    if (!S_ISREG(status.st_mode)) {
        entry.size = -1;
        entry.lastModifyDate = -1;
        return true;
    }
    const auto modified = static_cast<std::int64_t>(status.st_mtime);
    entry.size = static_cast<std::int64_t>(status.st_size);
    entry.lastModifyDate = modified + common::util::getUtcOffsetSecondsAt(modified);
    return true;
}

// Appends the folder's entries in the order the system enumerates them; the
// error that ended the enumeration, if one did.
boost::system::error_code readEntries(const std::string& path, common::FMFolderContent& content,
                                      const common::ILogger& logger) {
    DIR* folder = ::opendir(path.c_str());
    if (folder == nullptr) {
        return lastError();
    }
    boost::system::error_code error;
    for (;;) {
        errno = 0;
        const dirent* found = ::readdir(folder);
        if (found == nullptr) {
            if (errno != 0) {
                error = lastError();
            }
            break;
        }
        const char* name = found->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
            continue;
        }
        boost::system::error_code entryError;
        try {
            common::EntryInfo entry;
            if (entryAt(::dirfd(folder), name, name, entry, entryError)) {
                content.entries.push_back(std::move(entry));
                continue;
            }
        } catch (const std::exception&) {
            // No memory for one more entry: it is left out as one that
            // cannot be read.
        }
        logger.warning("Cannot get information of entry:");
        logger.warning("%s", common::foreignTextForLog((fs::path(path) / name).string()).c_str());
    }
    ::closedir(folder);
    return error;
}

}  // namespace

fs::file_status statusOf(const fs::path& path, boost::system::error_code& error) {
    const fs::file_status status = fs::status(path, error);
    if (error == boost::system::errc::no_such_file_or_directory || error == boost::system::errc::not_a_directory) {
        error.clear();
        return fs::file_status(fs::file_not_found);
    }
    return status;
}

common::EntryInfo entryInfoOf(const fs::path& path, boost::system::error_code& error) {
    common::EntryInfo entry;
    if (!entryAt(AT_FDCWD, path.c_str(), path.filename().string(), entry, error)) {
        return common::EntryInfo();
    }
    return entry;
}

void listFolder(const std::string& path, common::FMFolderContent& content, const common::ILogger& logger) {
    boost::system::error_code error;
    const fs::file_status status = statusOf(path, error);
    if (!error && !fs::is_directory(status)) {
        logger.error("Given path is not a valid folder!");
        content.status = kFailed;
        return;
    }
    if (!error) {
        error = readEntries(path, content, logger);
    }
    if (!error) {
        content.status = kListed;
    } else if (error == boost::system::errc::permission_denied) {
        logger.warning("Permission denied!");
        content.status = kDenied;
    } else {
        logger.error("Unexpected error occurred during folder exploration!");
        logger.error("%s", error.message().c_str());
        content.status = kFailed;
    }
}

}  // namespace quillon::service
