#pragma once

#include <cstdint>
#include <string>

namespace common {

// The progress of one HTTP transfer, as the transport reports it.
struct FileTransferProgressInfo {
    // The byte count of the whole transfer; -1 when it is not known.
    std::int64_t total = 0;
    // Bytes sent or received so far.
    std::int64_t transferred = 0;
    // The local file the transfer was started with.
    std::string filePath;
};

}  // namespace common
