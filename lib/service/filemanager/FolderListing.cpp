#include "service/filemanager/FolderListing.h"

#include "common/logging/ForeignText.h"
#include "common/logging/ILogger.h"
#include "common/util/Time.h"

#include <boost/filesystem/operations.hpp>

#include <exception>

namespace quillon::service {

namespace fs = boost::filesystem;

namespace {

constexpr std::int32_t kListed = 0;
constexpr std::int32_t kFailed = 1;
constexpr std::int32_t kDenied = 2;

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
    const fs::file_status status = statusOf(path, error);
    if (error || status.type() == fs::file_not_found) {
        return entry;
    }
    entry.name = path.filename().string();
    entry.isFolder = fs::is_directory(status);
    if (!fs::is_regular_file(status)) {
        entry.size = -1;
        entry.lastModifyDate = -1;
        return entry;
    }
    const std::uintmax_t size = fs::file_size(path, error);
    if (error) {
        return entry;
    }
    const std::int64_t modified = static_cast<std::int64_t>(fs::last_write_time(path, error));
    if (error) {
        return entry;
    }
    entry.size = static_cast<std::int64_t>(size);
    entry.lastModifyDate = modified + common::util::getUtcOffsetSecondsAt(modified);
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
        for (fs::directory_iterator entry(path, error), end; !error && entry != end; entry.increment(error)) {
            const fs::path entryPath = entry->path();
            boost::system::error_code entryError;
            try {
                common::EntryInfo info = entryInfoOf(entryPath, entryError);
                if (!entryError) {
                    content.entries.push_back(std::move(info));
                    continue;
                }
            } catch (const std::exception&) {
                // A name that cannot be taken apart, or no memory for one
                // more entry: the entry is left out as one that cannot be
                // read.
            }
            logger.warning("Cannot get information of entry:");
            logger.warning("%s", common::foreignTextForLog(entryPath.string()).c_str());
        }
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
