#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace macos {

// One entry of a zip archive as its central directory names it: the names a
// reader may use for it (the header's name and, when the entry carries one,
// the UTF-8 name of its Unicode path field, which Info-ZIP's unzip prefers)
// and its kind from the Unix mode bits.
struct ZipEntry {
    std::vector<std::string> names;
    bool directory = false;
    bool symbolicLink = false;
    // How its data is stored (0 stored, 8 deflated), whether it is
    // encrypted, and the sizes the directory states (zip64 ones included);
    // the uncompressed size is the maker's word only.
    std::uint16_t method = 0;
    bool encrypted = false;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    // Where its local header lies in the file (data put before the archive
    // taken into account).
    std::uint64_t localHeaderOffset = 0;
};

// The entries of the archive's central directory (zip64 included); nothing
// when the file cannot be read or holds no central directory. Archives are
// read from the network: every length is checked against the bytes there.
std::optional<std::vector<ZipEntry>> readZipDirectory(const std::string& archive);

// What extracting the entries would write, counted by inflating each one's
// data as unzip will (the sizes an archive states may lie), or a problem:
// the count passed `limit` (counting stops there), an entry is encrypted,
// stored in a way other than stored or deflated, or damaged.
struct ZipUnpackedSize {
    std::uint64_t bytes = 0;
    std::string problem;
};
ZipUnpackedSize zipUnpackedSize(const std::string& archive, const std::vector<ZipEntry>& entries,
                                std::uint64_t limit);

// Empty when every entry stays inside the folder it is extracted into;
// otherwise what is wrong with the first one that would not: an empty or
// absolute name, a ".." step (with either slash), a NUL, or a path through an
// entry that is a symbolic link.
std::string zipEntryProblem(const std::vector<ZipEntry>& entries);

// After an extraction: empty when every symbolic link under the folder points
// to a place inside it (read lexically, relative to the link's own folder);
// otherwise the first link that leads out. Nothing is followed or changed.
std::string linkLeavingFolder(const std::string& folder);

}  // namespace macos
