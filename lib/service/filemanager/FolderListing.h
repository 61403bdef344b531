#pragma once

#include "common/filetransfer/FolderContent.h"

#include <boost/filesystem/file_status.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/system/error_code.hpp>

namespace common {
class ILogger;
}  // namespace common

namespace quillon::service {

// The status of what the path names, its links followed: file_not_found,
// without an error, when nothing is there (a dangling link too).
boost::filesystem::file_status statusOf(const boost::filesystem::path& path, boost::system::error_code& error);

// One entry as the file browser shows it, its link followed: a regular file
// with its size and its modification time in local time (the offset in force
// on that date), anything else with size and date -1. An entry whose target
// is gone (a dangling link) comes back empty: no name, size and date 0. A
// status that cannot be read sets the error.
common::EntryInfo entryInfoOf(const boost::filesystem::path& path, boost::system::error_code& error);

// Lists the folder's entries ("." and ".." aside, hidden ones included) in
// the order the system enumerates them, into `content`, and sets its status:
// 0 listed, 1 not a folder or an unexpected error, 2 access denied (EACCES).
// An entry that cannot be read is left out; what was read before an error
// stays.
void listFolder(const std::string& path, common::FMFolderContent& content, const common::ILogger& logger);

}  // namespace quillon::service
