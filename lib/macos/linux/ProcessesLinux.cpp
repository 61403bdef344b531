#include "macos/linux/FactFiles.h"
#include "macos/linux/LinuxSystemFacts.h"

#include "macos/SystemRoot.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include <dirent.h>
#include <unistd.h>

namespace macos {

namespace {

std::optional<std::vector<std::int32_t>> processIds() {
    DIR* dir = ::opendir(systemPath("/proc").c_str());
    if (dir == nullptr) {
        return std::nullopt;
    }
    std::vector<std::int32_t> pids;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!name.empty() && name.size() < 10 &&
            std::all_of(name.begin(), name.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
            pids.push_back(static_cast<std::int32_t>(std::stol(name)));
        }
    }
    ::closedir(dir);
    std::sort(pids.begin(), pids.end());
    return pids;
}

std::string executablePath(const std::string& procDir) {
    const std::string link = systemPath(procDir + "/exe");
    std::string target(4096, '\0');
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
        return {};
    }
    target.resize(static_cast<std::size_t>(length));
    // A program replaced on disk while it runs keeps the old path with this mark.
    const std::string deleted = " (deleted)";
    if (target.size() > deleted.size() &&
        target.compare(target.size() - deleted.size(), deleted.size(), deleted) == 0) {
        target.resize(target.size() - deleted.size());
    }
    return target;
}

// User and system time in clock ticks: fields 14 and 15 of the stat line.
// The command name in field 2 is in parentheses and may itself hold blanks
// and parentheses, so the fields are counted after its last ")".
bool readTimes(const std::string& procDir, std::uint64_t& userTicks, std::uint64_t& systemTicks) {
    const auto stat = facts::readFile(procDir + "/stat");
    if (!stat) {
        return false;
    }
    const auto close = stat->rfind(')');
    if (close == std::string::npos) {
        return false;
    }
    std::istringstream in(stat->substr(close + 1));
    std::string skipped;
    for (int field = 3; field < 14; ++field) {
        in >> skipped;
    }
    return static_cast<bool>(in >> userTicks >> systemTicks);
}

// Virtual and resident size in pages: the first two fields of statm.
bool readSizes(const std::string& procDir, std::uint64_t& virtualPages, std::uint64_t& residentPages) {
    const auto statm = facts::readFile(procDir + "/statm");
    if (!statm) {
        return false;
    }
    std::istringstream in(*statm);
    return static_cast<bool>(in >> virtualPages >> residentPages);
}

}  // namespace

std::optional<std::vector<ISystemFacts::ProcessSample>> LinuxSystemFacts::processes() const {
    const auto pids = processIds();
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    const std::uint64_t pageSize = kernelPageSize();
    if (!pids || ticksPerSecond <= 0 || pageSize == 0) {
        return std::nullopt;
    }
    const auto micros = [ticksPerSecond](std::uint64_t ticks) -> std::optional<std::uint64_t> {
        const auto scaledTicks = facts::scaled(ticks, 1000000);
        if (!scaledTicks) {
            return std::nullopt;
        }
        return *scaledTicks / static_cast<std::uint64_t>(ticksPerSecond);
    };
    std::vector<ProcessSample> samples;
    samples.reserve(pids->size());
    for (const std::int32_t pid : *pids) {
        const std::string procDir = "/proc/" + std::to_string(pid);
        ProcessSample sample;
        sample.pid = pid;
        sample.path = executablePath(procDir);
        std::uint64_t userTicks = 0, systemTicks = 0, virtualPages = 0, residentPages = 0;
        // A process that ended since the table was read can no longer be
        // inspected and is left out, and so is one whose counts are too
        // large to be times or sizes.
        if (!readTimes(procDir, userTicks, systemTicks) ||
            !readSizes(procDir, virtualPages, residentPages)) {
            continue;
        }
        const auto userMicros = micros(userTicks);
        const auto systemMicros = micros(systemTicks);
        const auto virtualBytes = facts::scaled(virtualPages, pageSize);
        const auto residentBytes = facts::scaled(residentPages, pageSize);
        if (!userMicros || !systemMicros || !virtualBytes || !residentBytes) {
            continue;
        }
        sample.userMicros = *userMicros;
        sample.systemMicros = *systemMicros;
        sample.virtualBytes = *virtualBytes;
        sample.residentBytes = *residentBytes;
        samples.push_back(std::move(sample));
    }
    return samples;
}

}  // namespace macos
