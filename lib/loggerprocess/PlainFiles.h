#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace loggerprocess {

// The logger process runs as root and its files lie in a folder that the user
// of the installation may be able to write. A file it reads, appends to or
// removes must therefore be a plain file: a regular file reached without a
// symbolic link and with no other name (a hard link could make it another
// user's file). These helpers never follow a link in the last component.

struct PlainFileFacts {
    std::int64_t size = 0;
    // Modification time in nanoseconds since the epoch.
    std::int64_t modified = 0;
    // Owned by the process's effective user.
    bool ownedByProcessUser = false;
};

// The facts of a plain file at the path; nothing for anything else (missing,
// a link, a folder, several names).
std::optional<PlainFileFacts> plainFileFacts(const QString& path);

// Appends the bytes to the file, creating it (mode 0644 at most) when missing;
// false when something other than a plain file of the process's user is there
// or the write fails.
bool appendToOwnPlainFile(const QString& path, const QByteArray& bytes);

// The file's whole content when it is a plain file; nothing otherwise.
std::optional<QByteArray> readPlainFile(const QString& path);
// Its last `count` bytes (all of it when it is shorter).
std::optional<QByteArray> readPlainFileTail(const QString& path, std::int64_t count);

}  // namespace loggerprocess
