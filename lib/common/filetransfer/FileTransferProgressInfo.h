#pragma once

#include <cstdint>
#include <string>

namespace common {

// The progress of one HTTP file transfer, as each progress notification
// gives it.
struct FileTransferProgressInfo {
    // The byte count of the whole transfer as the HTTP layer knows it; -1
    // when it does not.
    std::int64_t total = 0;
    std::int64_t transferred = 0;
    // The local file the transfer was started with.
    std::string filePath;
};

}  // namespace common
