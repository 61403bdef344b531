// Zip archives as downloads bring them: the central directory and every
// local header are read, and the entries counted as unzip would inflate them,
// against a bound; a count that passes gives no problem only within it.
#include "macos/ZipDirectory.h"

#include "fuzz/support/FuzzInput.h"

#include <fstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzzsupport::scratch().file("download.zip");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << fuzzsupport::text(data, size);
    const auto entries = macos::readZipDirectory(path);
    if (!entries) {
        return 0;
    }
    macos::zipEntryProblem(*entries);
    constexpr std::uint64_t limit = 1 << 20;
    const auto unpacked = macos::zipUnpackedSize(path, *entries, limit);
    fuzzsupport::require(!unpacked.problem.empty() || unpacked.bytes <= limit,
                         "an archive within the bound has no more bytes than it");
    return 0;
}
