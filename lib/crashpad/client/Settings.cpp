/*
 * Stores the upload switch as a line of text and keeps nothing but the path in memory. Initialize
 * creates the file when needed, and until it exists GetUploadsEnabled fails.
 */
#include "crashpad/client/Settings.h"

#include <fstream>
#include <sstream>
#include <string>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace crashpad {

namespace {

const char kUploadsKey[] = "uploads_enabled=";

// Replaces the file whole (a new file renamed over it), so a reader in the
// other process never sees half a file.
bool writeFile(const std::string& path, const std::string& content) {
    // The process id keeps two processes from writing the same temporary file, and staying in the
    // target's folder keeps the rename within one directory.
    const std::string temporary = path + ".tmp-" + std::to_string(::getpid());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    // A short write counts as a failure, so the previous settings file stays in place.
    const bool written =
        ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

Settings::Settings(base::FilePath file) : _file(std::move(file)) {}

bool Settings::Initialize() {
    struct stat info {};
    // An existing regular file is left untouched, which preserves an earlier choice; a folder of
    // that name is an error.
    if (::stat(_file.value().c_str(), &info) == 0) {
        return S_ISREG(info.st_mode);
    }
    return SetUploadsEnabled(false);
}

bool Settings::SetUploadsEnabled(bool enabled) {
    return writeFile(_file.value(), std::string(kUploadsKey) + (enabled ? "1" : "0") + "\n");
}

bool Settings::GetUploadsEnabled(bool* enabled) const {
    *enabled = false;
    std::ifstream in(_file.value());
    if (!in) {
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        // The last matching line wins, and any value other than exactly "1" reads as off.
        if (line.rfind(kUploadsKey, 0) == 0) {
            *enabled = line.substr(sizeof(kUploadsKey) - 1) == "1";
        }
    }
    return true;
}

}  // namespace crashpad
