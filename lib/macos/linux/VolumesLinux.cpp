#include "macos/linux/FactFiles.h"
#include "macos/linux/LinuxSystemFacts.h"

#include "macos/SystemRoot.h"

#include <sstream>

#include <sys/statvfs.h>

namespace macos {

namespace {

// The mount table writes blanks, tabs, newlines and backslashes in its fields
// as three octal digits after a backslash ("\040").
std::string unescapeMountField(const std::string& field) {
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const bool octal = i + 3 < field.size() &&
                           field.substr(i + 1, 3).find_first_not_of("01234567") == std::string::npos;
        if (field[i] == '\\' && octal) {
            text += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

}  // namespace

std::optional<std::vector<ISystemFacts::MountedVolume>> LinuxSystemFacts::mountedVolumes() const {
    const auto table = facts::readFile("/proc/mounts");
    if (!table) {
        return std::nullopt;
    }
    std::vector<MountedVolume> volumes;
    std::istringstream lines(*table);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string from, mountPoint, type;
        if (!(in >> from >> mountPoint >> type)) {
            continue;
        }
        MountedVolume volume;
        volume.from = unescapeMountField(from);
        volume.mountPoint = unescapeMountField(mountPoint);
        volume.type = unescapeMountField(type);
        // A file system whose sizes cannot be read is listed with sizes 0.
        struct statvfs sizes {};
        if (::statvfs(systemPath(volume.mountPoint).c_str(), &sizes) == 0) {
            volume.blockSize = sizes.f_frsize;
            volume.totalBlocks = sizes.f_blocks;
            volume.freeBlocks = sizes.f_bfree;
        }
        volumes.push_back(std::move(volume));
    }
    return volumes;
}

}  // namespace macos
