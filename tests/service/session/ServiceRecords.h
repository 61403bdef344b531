#pragma once

#include "common/filetransfer/FolderContent.h"

#include <cstdint>
#include <string>
#include <vector>

// Records of the attended service that the session's composers read, with
// the members they read, as the service declares them.
namespace sessiontest {

struct TransferRecord {
    std::string guid = "guid-7";
    std::string name = "notes.txt";
    std::int64_t size = 4096;
    bool isAutoDownload = false;
    std::string path = "/Users/anna/notes.txt";
};

using ListedEntry = common::EntryInfo;
using Listing = common::FMFolderContent;

}  // namespace sessiontest
