/*
 * Keeps each job as a text file of "key=value" lines in one folder, whose lock is held from open()
 * until the store is destroyed. open() creates and checks the folder before it locks it, and only
 * then hands out a store. Since the lock spans calls, a find() and the save() that follows on the
 * same store are one step to other instances. Paths made from a label are built only after
 * isValidLabel has accepted it.
 */
#include "JobStore.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <utility>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace launchctl {

namespace {

constexpr const char* kJobSuffix = ".job";

// Makes the folder and its missing parents, one prefix at a time: "/a/b" gives "/a", then "/a/b".
// The search starts at 1 because the leading slash would give an empty prefix. Whatever already
// exists counts as made, even a plain file, so open() still has to check the result. On failure
// errno is left for open()'s message.
bool createFolders(const std::string& folder) {
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
        if (slash == std::string::npos) {
            return true;
        }
    }
}

std::optional<Job> readJob(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        return std::nullopt;
    }
    Job job;
    std::string line;
    while (std::getline(in, line)) {
        // Only the first equals sign splits, so values may contain more: "plist=/a=b" gives
        // "/a=b".
        const auto equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (key == "label") {
            job.label = value;
        } else if (key == "plist") {
            job.plistPath = value;
        } else if (key == "pid") {
            job.process.pid = std::atoi(value.c_str());
        } else if (key == "start") {
            job.process.startTime = std::strtoull(value.c_str(), nullptr, 10);
        } else if (key == "supervisor") {
            job.supervisor.pid = std::atoi(value.c_str());
        } else if (key == "supervisorStart") {
            job.supervisor.startTime = std::strtoull(value.c_str(), nullptr, 10);
        } else if (key == "exit") {
            job.lastExit = std::atoi(value.c_str());
        }
    }
    // A file without a label, such as an empty one, counts as no job.
    if (job.label.empty()) {
        return std::nullopt;
    }
    return job;
}

}  // namespace

std::optional<JobStore> JobStore::open(const std::string& folder, std::string& error) {
    if (folder.empty() || folder.front() != '/') {
        error = "the state folder must be an absolute path: " + folder;
        return std::nullopt;
    }
    if (!createFolders(folder)) {
        error = "cannot create the state folder " + folder + ": " + std::strerror(errno);
        return std::nullopt;
    }
    // The folder decides which processes get signalled: only its owner may
    // write there.
    struct stat info {};
    // createFolders leaves an existing folder's mode as it was, so the mode is checked here: 0700
    // and 0755 pass, 0770 does not. lstat looks at the name itself, so a path that ends in a
    // symbolic link is refused.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        error = "the state folder " + folder + " is not a private folder of this user";
        return std::nullopt;
    }
    // On the folder itself: a ".lock" file that earlier versions locked in it
    // is left there unused.
    auto lock = std::make_unique<const macos::FolderLock>(folder);
    if (!lock->held()) {
        error = "cannot lock the state folder " + folder + ": " + std::strerror(lock->error());
        return std::nullopt;
    }
    return JobStore(folder, std::move(lock));
}

JobStore::JobStore(std::string folder, std::unique_ptr<const macos::FolderLock> lock)
    : _folder(std::move(folder)), _lock(std::move(lock)) {}

// The ban on a leading dot also rules out "." and "..", and matches all(), which skips such names.
// A newline would break the label's line in the job file in two.
bool JobStore::isValidLabel(const std::string& label) {
    return !label.empty() && label.front() != '.' && label.find('/') == std::string::npos &&
           label.find('\n') == std::string::npos;
}

std::string JobStore::fileOf(const std::string& label) const {
    return _folder + "/" + label + kJobSuffix;
}

std::optional<Job> JobStore::find(const std::string& label) const {
    if (!isValidLabel(label)) {
        return std::nullopt;
    }
    return readJob(fileOf(label));
}

// A folder that cannot be opened gives an empty list, the same as no jobs. The order is that of
// the directory, not sorted.
std::vector<Job> JobStore::all() const {
    std::vector<Job> jobs;
    DIR* dir = ::opendir(_folder.c_str());
    if (dir == nullptr) {
        return jobs;
    }
    const std::string suffix = kJobSuffix;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // The name must be longer than the suffix, so that something is left for the label. A
        // temporary "x.job.new" of save() ends differently and is passed over.
        if (name.size() > suffix.size() && name.front() != '.' &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            if (auto job = readJob(_folder + "/" + name)) {
                jobs.push_back(std::move(*job));
            }
        }
    }
    ::closedir(dir);
    return jobs;
}

bool JobStore::save(const Job& job) const {
    if (!isValidLabel(job.label)) {
        return false;
    }
    const std::string path = fileOf(job.label);
    // The record is written beside the old one and renamed over it, so a failed write leaves the
    // old record whole.
    const std::string temporary = path + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << "label=" << job.label << "\n"
            << "plist=" << job.plistPath << "\n"
            << "pid=" << job.process.pid << "\n"
            << "start=" << job.process.startTime << "\n"
            << "supervisor=" << job.supervisor.pid << "\n"
            << "supervisorStart=" << job.supervisor.startTime << "\n"
            << "exit=" << job.lastExit << "\n";
        // Closing flushes the buffer, and a full disk may show only then, so the stream is tested
        // after it. A file that could not be opened fails the same test.
        out.close();
        if (!out) {
            ::unlink(temporary.c_str());
            return false;
        }
    }
    return ::rename(temporary.c_str(), path.c_str()) == 0;
}

void JobStore::remove(const std::string& label) const {
    if (isValidLabel(label)) {
        ::unlink(fileOf(label).c_str());
    }
}

}  // namespace launchctl
