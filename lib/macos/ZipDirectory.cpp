#include "macos/ZipDirectory.h"

#include <zlib.h>

#include <filesystem>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <set>

namespace macos {

namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kEnd64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kEnd64Signature = 0x06064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint16_t kUnicodePathField = 0x7075;
constexpr std::uint16_t kZip64Field = 0x0001;
constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;
constexpr std::uint16_t kEncryptedFlag = 0x0001;
constexpr std::size_t kLocalSize = 30;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kEnd64LocatorSize = 20;
constexpr std::size_t kEnd64Size = 56;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLongestComment = 0xffff;
constexpr std::uint32_t kFileTypeMask = 0170000;
constexpr std::uint32_t kSymbolicLinkType = 0120000;
constexpr std::uint32_t kDirectoryType = 0040000;

// Little-endian fields of a byte range; reading past its end gives false.
class Reader {
public:
    Reader(const std::string& bytes, std::size_t offset, std::size_t end) : _bytes(bytes), _at(offset), _end(end) {}

    bool has(std::size_t count) const { return _at <= _end && _end - _at >= count; }
    std::size_t at() const { return _at; }
    bool skip(std::size_t count) {
        if (!has(count)) {
            return false;
        }
        _at += count;
        return true;
    }
    template <typename Unsigned>
    bool read(Unsigned& value) {
        if (!has(sizeof(Unsigned))) {
            return false;
        }
        value = 0;
        for (std::size_t i = 0; i < sizeof(Unsigned); ++i) {
            value |= static_cast<Unsigned>(static_cast<Unsigned>(static_cast<unsigned char>(_bytes[_at + i]))
                                           << (8 * i));
        }
        _at += sizeof(Unsigned);
        return true;
    }
    bool text(std::size_t count, std::string& value) {
        if (!has(count)) {
            return false;
        }
        value = _bytes.substr(_at, count);
        _at += count;
        return true;
    }

private:
    const std::string& _bytes;
    std::size_t _at;
    std::size_t _end;
};

bool readRange(std::ifstream& file, std::uint64_t offset, std::uint64_t count, std::string& bytes) {
    bytes.assign(static_cast<std::size_t>(count), '\0');
    file.clear();
    file.seekg(static_cast<std::streamoff>(offset));
    file.read(&bytes[0], static_cast<std::streamsize>(count));
    return static_cast<std::uint64_t>(file.gcount()) == count;
}

// Where the central directory lies and how many entries it holds.
struct Directory {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t entries = 0;
    // Bytes put before the archive, which every stated offset leaves out.
    std::uint64_t shift = 0;
    // Where the record after the directory begins: unzip reads entries up to
    // there, whatever the size and number above say.
    std::uint64_t end = 0;
};

std::optional<Directory> locateZip64(std::ifstream& file, std::uint64_t endOffset, std::uint64_t fileSize) {
    if (endOffset < kEnd64LocatorSize) {
        return std::nullopt;
    }
    std::string locator;
    if (!readRange(file, endOffset - kEnd64LocatorSize, kEnd64LocatorSize, locator)) {
        return std::nullopt;
    }
    Reader reader(locator, 0, locator.size());
    std::uint32_t signature = 0;
    std::uint32_t disk = 0;
    std::uint64_t end64Offset = 0;
    if (!reader.read(signature) || signature != kEnd64LocatorSignature || !reader.read(disk) ||
        !reader.read(end64Offset) || end64Offset > fileSize || fileSize - end64Offset < kEnd64Size) {
        return std::nullopt;
    }
    std::string record;
    if (!readRange(file, end64Offset, kEnd64Size, record)) {
        return std::nullopt;
    }
    Reader end64(record, 0, record.size());
    Directory directory;
    if (!end64.read(signature) || signature != kEnd64Signature || !end64.skip(8 + 2 + 2 + 4 + 4 + 8) ||
        !end64.read(directory.entries) || !end64.read(directory.size) || !end64.read(directory.offset)) {
        return std::nullopt;
    }
    directory.end = end64Offset;
    return directory;
}

std::optional<Directory> locateDirectory(std::ifstream& file, std::uint64_t fileSize) {
    if (fileSize < kEndSize) {
        return std::nullopt;
    }
    const std::uint64_t tail = std::min<std::uint64_t>(fileSize, kEndSize + kLongestComment);
    std::string bytes;
    if (!readRange(file, fileSize - tail, tail, bytes)) {
        return std::nullopt;
    }
    // The last end record whose comment reaches exactly to the end of the file.
    for (std::size_t at = bytes.size() - kEndSize + 1; at-- > 0;) {
        Reader reader(bytes, at, bytes.size());
        std::uint32_t signature = 0;
        reader.read(signature);
        if (signature != kEndSignature) {
            continue;
        }
        std::uint16_t disk = 0, directoryDisk = 0, diskEntries = 0, entries = 0, commentLength = 0;
        std::uint32_t size = 0, offset = 0;
        reader.read(disk);
        reader.read(directoryDisk);
        reader.read(diskEntries);
        reader.read(entries);
        reader.read(size);
        reader.read(offset);
        reader.read(commentLength);
        if (at + kEndSize + commentLength != bytes.size()) {
            continue;
        }
        const std::uint64_t endOffset = fileSize - tail + at;
        if (entries == 0xffff || size == 0xffffffff || offset == 0xffffffff) {
            return locateZip64(file, endOffset, fileSize);
        }
        Directory directory{offset, size, entries};
        directory.end = endOffset;
        // Data put before the archive (a self-extractor) shifts every
        // offset; like unzip, take the directory as ending at the end record.
        if (directory.size <= endOffset && directory.offset + directory.size != endOffset) {
            const std::uint64_t actual = endOffset - directory.size;
            directory.shift = actual > directory.offset ? actual - directory.offset : 0;
            directory.offset = actual;
        }
        return directory;
    }
    return std::nullopt;
}

// The zip64 field holds, in this order, each of the uncompressed size, the
// compressed size and the local header's offset that the fixed fields mark
// as too large for them.
bool readZip64Field(const std::string& field, std::uint32_t compressed, std::uint32_t uncompressed,
                    std::uint32_t offset, ZipEntry& entry) {
    Reader reader(field, 0, field.size());
    if (uncompressed == 0xffffffff && !reader.read(entry.uncompressedSize)) {
        return false;
    }
    if (compressed == 0xffffffff && !reader.read(entry.compressedSize)) {
        return false;
    }
    return offset != 0xffffffff || reader.read(entry.localHeaderOffset);
}

bool readEntry(Reader& reader, ZipEntry& entry) {
    std::uint32_t signature = 0;
    if (!reader.read(signature) || signature != kCentralSignature) {
        return false;
    }
    std::uint16_t flags = 0, nameLength = 0, extraLength = 0, commentLength = 0;
    std::uint32_t external = 0, compressed = 0, uncompressed = 0, offset = 0;
    if (!reader.skip(2 + 2) || !reader.read(flags) || !reader.read(entry.method) || !reader.skip(2 + 2 + 4) ||
        !reader.read(compressed) || !reader.read(uncompressed) || !reader.read(nameLength) ||
        !reader.read(extraLength) || !reader.read(commentLength) || !reader.skip(2 + 2) || !reader.read(external) ||
        !reader.read(offset)) {
        return false;
    }
    entry.encrypted = (flags & kEncryptedFlag) != 0;
    entry.compressedSize = compressed;
    entry.uncompressedSize = uncompressed;
    entry.localHeaderOffset = offset;
    std::string name;
    if (!reader.text(nameLength, name)) {
        return false;
    }
    entry.names = {name};
    const std::size_t extraEnd = reader.at() + extraLength;
    while (reader.at() + 4 <= extraEnd) {
        std::uint16_t id = 0, length = 0;
        // A field cut off by the end of the directory ends the reading: no
        // step would be made on it.
        if (!reader.read(id) || !reader.read(length) || reader.at() + length > extraEnd || !reader.has(length)) {
            return false;
        }
        std::string field;
        reader.text(length, field);
        // Version (1 byte), the CRC of the header's name (4), the name.
        if (id == kUnicodePathField && field.size() > 5) {
            entry.names.push_back(field.substr(5));
        }
        if (id == kZip64Field && !readZip64Field(field, compressed, uncompressed, offset, entry)) {
            return false;
        }
    }
    if (reader.at() != extraEnd || !reader.skip(commentLength)) {
        return false;
    }
    // The mode bits sit in the high half of the external attributes of
    // archives made on Unix; any maker's are read, as unzip honours them.
    const std::uint32_t mode = external >> 16;
    entry.symbolicLink = (mode & kFileTypeMask) == kSymbolicLinkType;
    entry.directory = (mode & kFileTypeMask) == kDirectoryType || (!name.empty() && name.back() == '/');
    return true;
}

// The steps of a name, split at either slash, without "." steps.
std::vector<std::string> stepsOf(const std::string& name) {
    std::vector<std::string> steps;
    std::string step;
    for (const char c : name + "/") {
        if (c == '/' || c == '\\') {
            if (!step.empty() && step != ".") {
                steps.push_back(step);
            }
            step.clear();
        } else {
            step.push_back(c);
        }
    }
    return steps;
}

std::string joined(const std::vector<std::string>& steps, std::size_t count) {
    std::string path;
    for (std::size_t i = 0; i < count; ++i) {
        path += (i == 0 ? "" : "/") + steps[i];
    }
    return path;
}

std::string nameProblem(const std::string& name) {
    if (name.empty()) {
        return "an entry has an empty name";
    }
    if (name.find('\0') != std::string::npos) {
        return "the entry '" + name.substr(0, name.find('\0')) + "' has a NUL in its name";
    }
    if (name.front() == '/' || name.front() == '\\') {
        return "the entry '" + name + "' is an absolute path";
    }
    for (const auto& step : stepsOf(name)) {
        if (step == "..") {
            return "the entry '" + name + "' steps out with '..'";
        }
    }
    return {};
}


// The local header's view of an entry: where its data begins and how long
// it says the data is.
struct LocalHeader {
    std::uint64_t dataOffset = 0;
    std::uint64_t compressedSize = 0;
    std::uint16_t method = 0;
    bool encrypted = false;
};

std::optional<LocalHeader> readLocalHeader(std::ifstream& file, std::uint64_t offset, std::uint64_t fileSize) {
    std::string bytes;
    if (offset > fileSize || fileSize - offset < kLocalSize || !readRange(file, offset, kLocalSize, bytes)) {
        return std::nullopt;
    }
    Reader reader(bytes, 0, bytes.size());
    std::uint32_t signature = 0, compressed = 0;
    std::uint16_t flags = 0, nameLength = 0, extraLength = 0;
    LocalHeader header;
    if (!reader.read(signature) || signature != kLocalSignature || !reader.skip(2) || !reader.read(flags) ||
        !reader.read(header.method) || !reader.skip(2 + 2 + 4) || !reader.read(compressed) || !reader.skip(4) ||
        !reader.read(nameLength) || !reader.read(extraLength)) {
        return std::nullopt;
    }
    header.encrypted = (flags & kEncryptedFlag) != 0;
    // A size the header leaves to the data descriptor or to zip64 is 0 or
    // all ones; the directory's is taken then.
    header.compressedSize = compressed == 0xffffffff ? 0 : compressed;
    header.dataOffset = offset + kLocalSize + nameLength + extraLength;
    return header;
}

// Counts what inflating `length` bytes of raw deflate data from `offset`
// gives, stopping once `budget` is passed; nothing when the data is damaged.
// The buffers serve every entry of an archive: most entries are small.
class InflateCounter {
public:
    std::optional<std::uint64_t> count(std::ifstream& file, std::uint64_t offset, std::uint64_t length,
                                       std::uint64_t budget) {
        z_stream stream{};
        if (::inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
            return std::nullopt;
        }
        std::uint64_t produced = 0;
        int status = Z_OK;
        file.clear();
        file.seekg(static_cast<std::streamoff>(offset));
        while (status != Z_STREAM_END && produced <= budget) {
            if (stream.avail_in == 0) {
                const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(length, kInput));
                if (chunk == 0 || !file.read(_input.get(), static_cast<std::streamsize>(chunk))) {
                    break;
                }
                length -= chunk;
                stream.next_in = reinterpret_cast<Bytef*>(_input.get());
                stream.avail_in = static_cast<uInt>(chunk);
            }
            stream.next_out = reinterpret_cast<Bytef*>(_output.get());
            stream.avail_out = static_cast<uInt>(kOutput);
            status = ::inflate(&stream, Z_NO_FLUSH);
            produced += kOutput - stream.avail_out;
            if (status != Z_OK && status != Z_STREAM_END) {
                break;
            }
        }
        ::inflateEnd(&stream);
        if (status != Z_STREAM_END && produced <= budget) {
            return std::nullopt;
        }
        return produced;
    }

private:
    static constexpr std::size_t kInput = 1 << 20;
    static constexpr std::size_t kOutput = 256 << 10;
    std::unique_ptr<char[]> _input{new char[kInput]};
    std::unique_ptr<char[]> _output{new char[kOutput]};
};
}  // namespace

std::optional<std::vector<ZipEntry>> readZipDirectory(const std::string& archive) {
    std::ifstream file(archive, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    file.seekg(0, std::ios::end);
    const auto end = file.tellg();
    if (end < 0) {
        return std::nullopt;
    }
    const auto fileSize = static_cast<std::uint64_t>(end);
    const auto directory = locateDirectory(file, fileSize);
    if (!directory || directory->offset > fileSize || fileSize - directory->offset < directory->size ||
        directory->end > fileSize || directory->end < directory->offset + directory->size) {
        return std::nullopt;
    }
    // unzip goes on through the entries for as long as their signatures do
    // (it only complains afterwards that the number differs from the end
    // record's), so every one of them is read, also past that number.
    std::string bytes;
    if (!readRange(file, directory->offset, directory->end - directory->offset, bytes)) {
        return std::nullopt;
    }
    std::vector<ZipEntry> entries;
    Reader reader(bytes, 0, bytes.size());
    for (std::uint64_t i = 0;; ++i) {
        Reader next = reader;
        std::uint32_t signature = 0;
        if (i >= directory->entries && (!next.read(signature) || signature != kCentralSignature)) {
            break;
        }
        ZipEntry entry;
        if (!reader.has(kCentralSize) || !readEntry(reader, entry)) {
            return std::nullopt;
        }
        entry.localHeaderOffset += directory->shift;
        entries.push_back(std::move(entry));
    }
    return entries;
}

ZipUnpackedSize zipUnpackedSize(const std::string& archive, const std::vector<ZipEntry>& entries,
                                std::uint64_t limit) {
    ZipUnpackedSize size;
    std::ifstream file(archive, std::ios::binary);
    file.seekg(0, std::ios::end);
    const auto end = file.tellg();
    if (!file || end < 0) {
        size.problem = "it cannot be read";
        return size;
    }
    const auto fileSize = static_cast<std::uint64_t>(end);
    InflateCounter inflater;
    for (const auto& entry : entries) {
        const std::string& name = entry.names.front();
        const auto header = readLocalHeader(file, entry.localHeaderOffset, fileSize);
        if (!header || header->method != entry.method || header->dataOffset > fileSize) {
            size.problem = "the entry '" + name + "' is damaged";
            return size;
        }
        if (entry.encrypted || header->encrypted) {
            size.problem = "the entry '" + name + "' is encrypted";
            return size;
        }
        // Whichever of the two headers unzip goes by, the data ends with the
        // file at the latest.
        const std::uint64_t length = std::min(std::max(entry.compressedSize, header->compressedSize),
                                              fileSize - header->dataOffset);
        if (entry.method == kStored) {
            size.bytes += length;
        } else if (entry.method == kDeflated) {
            const auto inflated = inflater.count(file, header->dataOffset, length, limit - size.bytes);
            if (!inflated) {
                size.problem = "the entry '" + name + "' is damaged";
                return size;
            }
            size.bytes += *inflated;
        } else {
            size.problem = "the entry '" + name + "' is compressed with method " + std::to_string(entry.method) +
                           ", which is not taken";
            return size;
        }
        if (size.bytes > limit) {
            size.problem = "it would unpack more than " + std::to_string(limit) + " bytes";
            return size;
        }
    }
    return size;
}

std::string zipEntryProblem(const std::vector<ZipEntry>& entries) {
    std::set<std::string> links;
    for (const auto& entry : entries) {
        for (const auto& name : entry.names) {
            if (auto problem = nameProblem(name); !problem.empty()) {
                return problem;
            }
            if (entry.symbolicLink) {
                links.insert(joined(stepsOf(name), stepsOf(name).size()));
            }
        }
    }
    for (const auto& entry : entries) {
        for (const auto& name : entry.names) {
            const auto steps = stepsOf(name);
            for (std::size_t count = 1; count < steps.size(); ++count) {
                if (links.count(joined(steps, count)) != 0) {
                    return "the entry '" + name + "' lies behind the link '" + joined(steps, count) + "'";
                }
            }
        }
    }
    return {};
}

std::string linkLeavingFolder(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path root = fs::canonical(folder, error);
    if (error) {
        return folder;
    }
    const auto inside = [&root](const fs::path& path) {
        const auto relative = path.lexically_relative(root);
        return !relative.empty() && *relative.begin() != "..";
    };
    fs::recursive_directory_iterator it(root, error);
    const fs::recursive_directory_iterator end;
    for (; !error && it != end; it.increment(error)) {
        if (!fs::is_symlink(it->symlink_status(error))) {
            continue;
        }
        // Resolved as the system would follow it, links on the way included;
        // a loop or an unreadable link counts as leading out.
        // A dangling link is not resolved by the system's canonical form, so
        // its target is joined to its folder here and then resolved.
        std::error_code resolveError;
        const fs::path target = fs::read_symlink(it->path(), resolveError);
        const fs::path resolved =
            fs::weakly_canonical(target.is_absolute() ? target : it->path().parent_path() / target, resolveError);
        if (resolveError || !inside(resolved)) {
            return it->path().string();
        }
    }
    return error ? folder : std::string();
}

}  // namespace macos

