#include "common/util/FileVersion.h"

#include "macos/FileIdentity.h"

#include <chrono>

namespace common::util {

namespace {

// Longer than any file system's tick of its file times.
constexpr long long kUnseenWindowNs = 2'000'000'000LL;

long long nanoseconds(const timespec& time) {
    return static_cast<long long>(time.tv_sec) * 1'000'000'000LL + time.tv_nsec;
}

// The system's real-time clock.
timespec now() {
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    const auto wholeSeconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
    timespec time{};
    time.tv_sec = static_cast<std::time_t>(wholeSeconds.count());
    time.tv_nsec =
        static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch - wholeSeconds).count());
    return time;
}

// The time is taken before the file is looked at: a version taken a little
// early only counts as possibly changed unseen a little longer.
FileVersion versionOf(const std::optional<macos::FileIdentity>& identity, const timespec& takenAt) {
    FileVersion version;
    version.takenAt = takenAt;
    if (identity) {
        version.exists = true;
        version.file = *identity;
    }
    return version;
}

}  // namespace

bool FileVersion::sameFileAs(const FileVersion& other) const {
    if (!exists || !other.exists) {
        return exists == other.exists;
    }
    return file == other.file;
}

bool FileVersion::mayChangeUnseen() const {
    return exists && nanoseconds(takenAt) - nanoseconds(file.changed) < kUnseenWindowNs;
}

FileVersion fileVersionAt(const boost::filesystem::path& path) {
    const timespec takenAt = now();
    return versionOf(macos::fileIdentityAt(path.string()), takenAt);
}

FileRead readFileVersion(const boost::filesystem::path& path) {
    const timespec takenAt = now();
    macos::WholeFile file = macos::readWholeFile(path.string());
    FileRead read;
    read.version = versionOf(file.identity, takenAt);
    read.content = std::move(file.content);
    read.failed = file.failed;
    return read;
}

}  // namespace common::util
