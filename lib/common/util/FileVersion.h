#pragma once

#include "macos/FileIdentity.h"

#include <boost/filesystem/path.hpp>

#include <ctime>
#include <string>

namespace common::util {

// Which version of a file a reader holds: the file's identity (device and
// inode, which a replace through a new file changes), size and change times,
// taken from the open file it was read from. A reader compares it with the
// path's version now to know whether another process has written the file
// since.
struct FileVersion {
    bool exists = false;
    // When it exists.
    macos::FileIdentity file;
    // When the reader took it (the system's real-time clock).
    timespec takenAt{};

    bool sameFileAs(const FileVersion& other) const;
    // Whether a write could still have gone unnoticed: file times tick
    // coarsely, so a file changed in the last moments before it was read may
    // be changed again without a visible difference. Such a version is read
    // again at every look.
    bool mayChangeUnseen() const;
};

// The version of the file at the path now (following a symbolic link).
FileVersion fileVersionAt(const boost::filesystem::path& path);

// The whole content of the file and its version, read from one open file.
struct FileRead {
    FileVersion version;
    std::string content;
    // The file exists but could not be read.
    bool failed = false;
};
FileRead readFileVersion(const boost::filesystem::path& path);

}  // namespace common::util
