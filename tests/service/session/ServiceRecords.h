#pragma once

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

struct ListedEntry {
    std::string name;
    std::int64_t size = 0;
    std::int64_t lastModifyDate = 0;
    bool isFolder = false;
};

struct Listing {
    std::string path;
    std::int32_t reservedA = 0;
    std::int32_t reservedB = 0;
    std::vector<ListedEntry> entries;
    std::int32_t status = 0;
};

}  // namespace sessiontest
