#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace common {

// One entry of a folder listing.
struct EntryInfo {
    // The file name without its folder.
    std::string name;
    std::int64_t size = 0;
    // Seconds since 1970 of the last modification, shifted to local time.
    std::int64_t lastModifyDate = 0;
    bool isFolder = false;
};

// The result of listing one folder.
struct FMFolderContent {
    // The listed folder as it was asked for.
    std::string path;
    // Left 0 by the listing and passed on unchanged.
    std::int32_t reservedA = 0;
    std::int32_t reservedB = 0;
    // In the order the system enumerates the folder.
    std::vector<EntryInfo> entries;
    // 0 listed, 1 failed (empty path, not a folder, a file-system error),
    // 2 access denied.
    std::int32_t status = 0;
};

}  // namespace common
