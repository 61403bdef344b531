#pragma once

#include "macos/FolderLock.h"
#include "macos/ProcessIdentity.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace launchctl {

// A loaded job: its label, the property list it came from, while it runs its
// process, and while it is watched the supervisor that restarts it.
struct Job {
    std::string label;
    std::string plistPath;
    macos::ProcessIdentity process;     // pid 0: none runs
    macos::ProcessIdentity supervisor;  // pid 0: nobody watches it
    int lastExit = 0;            // as launchctl list shows it
};

// The jobs of one launchd domain, one file per job in the state folder. Every
// instance holds the folder's lock (macos::FolderLock) while it lives, so
// concurrent launchctl calls and the supervisors see each other's changes
// whole, one after the other.
class JobStore {
public:
    // Creates the folder (mode 0700) when missing. `error` says why it failed.
    static std::optional<JobStore> open(const std::string& folder, std::string& error);

    JobStore(JobStore&& other) noexcept = default;
    JobStore& operator=(JobStore&&) = delete;
    JobStore(const JobStore&) = delete;

    std::optional<Job> find(const std::string& label) const;
    std::vector<Job> all() const;
    bool save(const Job& job) const;
    void remove(const std::string& label) const;

    // Labels name files here: no separators, nothing hidden.
    static bool isValidLabel(const std::string& label);

private:
    JobStore(std::string folder, std::unique_ptr<const macos::FolderLock> lock);
    std::string fileOf(const std::string& label) const;

    std::string _folder;
    std::unique_ptr<const macos::FolderLock> _lock;
};

}  // namespace launchctl
