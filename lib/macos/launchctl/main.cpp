// Our own launchctl: keeps the launchd jobs of one domain in a state folder,
// starts their programs and watches them as launchd does, understanding the
// subcommands and the output the program relies on, plus "boot", which loads
// a domain's property-list folders as a boot or a login does.
#include "JobDefinition.h"
#include "JobStore.h"
#include "macos/ProcessIdentity.h"
#include "Supervisor.h"

#include "macos/LaunchdTools.h"
#include "macos/ProcessRunner.h"
#include "macos/SystemFolders.h"
#include "macos/linux/RunningExecutable.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

namespace {

using launchctl::Job;
using launchctl::JobStore;

int usage() {
    std::cerr << "usage: launchctl [OPTIONS] load [-w] [-F] PATH...\n"
                 "       launchctl [OPTIONS] unload [-w] PATH...\n"
                 "       launchctl [OPTIONS] remove LABEL\n"
                 "       launchctl [OPTIONS] list\n"
                 "       launchctl [OPTIONS] boot FOLDER...\n"
                 "options: --state-folder FOLDER, --throttle-interval SECONDS\n";
    return 1;
}

struct Options {
    std::string stateFolder;
    std::chrono::milliseconds throttle = launchctl::kDefaultThrottleInterval;
};

std::string defaultStateFolder() {
    if (::geteuid() == 0) {
        return macos::runtimeFilesPrefix() + "quillon-launchd";
    }
    return macos::temporaryFilesPrefix() + "quillon-launchd-" + std::to_string(::geteuid());
}

// Seconds, a fraction allowed; nothing for anything else.
std::optional<std::chrono::milliseconds> intervalOf(const std::string& text) {
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(seconds) || seconds < 0 ||
        seconds > 86400) {
        return std::nullopt;
    }
    return std::chrono::milliseconds(static_cast<long long>(std::llround(seconds * 1000)));
}

std::string absolute(const std::string& path) {
    if (!path.empty() && path.front() == '/') {
        return path;
    }
    char buffer[4096];
    return ::getcwd(buffer, sizeof(buffer)) != nullptr ? std::string(buffer) + "/" + path : path;
}

bool waitForExit(const macos::ProcessIdentity& process, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (macos::processTable()->isRunning(process)) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Stops a process nobody supervises (its supervisor is gone) as launchd
// does: SIGTERM, and SIGKILL once the exit timeout has passed. The SIGKILL is
// left to a detached watchdog so that a job that unloads itself does not wait
// for its own end.
void stopUnsupervised(const macos::ProcessIdentity& process) {
    if (!macos::processTable()->signalProcess(process, SIGTERM)) {
        return;
    }
    if (waitForExit(process, std::chrono::seconds(1))) {
        return;
    }
    macos::processRunner()->startDetached(
        macos::runningExecutablePath(),
        {"kill-after", std::to_string(process.pid), std::to_string(process.startTime),
         std::to_string(launchctl::kExitTimeout.count())},
        {});
}

// Loads one job that is not loaded yet.
int loadJob(const JobStore& store, const Options& options, const std::string& path,
            const launchctl::JobDefinition& definition) {
    Job job{definition.label, path, {}, {}, 0};
    if (definition.runAtLoad) {
        if (definition.programArguments.empty()) {
            std::cerr << path << ": no ProgramArguments\n";
            return 1;
        }
        const auto started = launchctl::startSupervisor({options.stateFolder, path, options.throttle});
        if (!started) {
            return 1;
        }
        job.process = started->process;
        job.supervisor = started->supervisor;
    }
    if (!store.save(job)) {
        std::cerr << path << ": cannot record the job\n";
        macos::processTable()->signalProcess(job.supervisor, SIGTERM);
        return 1;
    }
    return 0;
}

int load(const JobStore& store, const Options& options, const std::vector<std::string>& paths) {
    int status = 0;
    for (const std::string& given : paths) {
        const std::string path = absolute(given);
        const auto definition = launchctl::readJobDefinition(path);
        if (!definition) {
            status = 1;
            continue;
        }
        if (store.find(definition->label)) {
            std::cerr << path << ": service already loaded\n";
            continue;
        }
        status = loadJob(store, options, path, *definition) != 0 ? 1 : status;
    }
    return status;
}

int stopAndForget(const JobStore& store, const std::string& label) {
    const auto job = store.find(label);
    if (!job) {
        std::cerr << "Could not find specified service\n";
        return macos::kLaunchctlNoSuchJob;
    }
    store.remove(label);
    if (macos::processTable()->signalProcess(job->supervisor, SIGTERM)) {
        // The supervisor stops the program; give it a moment to go.
        waitForExit(job->process, std::chrono::seconds(1));
    } else {
        stopUnsupervised(job->process);
    }
    return 0;
}

int unload(const JobStore& store, const std::vector<std::string>& paths) {
    int status = 0;
    for (const std::string& given : paths) {
        const auto definition = launchctl::readJobDefinition(absolute(given));
        if (!definition || stopAndForget(store, definition->label) != 0) {
            status = 1;
        }
    }
    return status;
}

int list(const JobStore& store) {
    std::vector<Job> jobs = store.all();
    std::sort(jobs.begin(), jobs.end(), [](const Job& a, const Job& b) { return a.label < b.label; });
    std::cout << "PID\tStatus\tLabel\n";
    for (const Job& job : jobs) {
        const bool running = job.process.pid > 0 && macos::processTable()->isRunning(job.process);
        std::cout << (running ? std::to_string(job.process.pid) : std::string("-")) << "\t" << job.lastExit << "\t"
                  << job.label << "\n";
    }
    return 0;
}

std::vector<std::string> propertyListsIn(const std::string& folder) {
    std::vector<std::string> paths;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return paths;
    }
    const std::string suffix = ".plist";
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() > suffix.size() && name.front() != '.' &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            paths.push_back(folder + "/" + name);
        }
    }
    ::closedir(dir);
    std::sort(paths.begin(), paths.end());
    return paths;
}

// What launchd does at a boot (the daemons' folder) or a login (the agents'
// folders): every job of the folders is loaded, and those that run at load
// start. A job whose record is left from before, with neither its program nor
// its supervisor running any more, is loaded afresh; one that still runs is
// left alone.
int boot(const JobStore& store, const Options& options, const std::vector<std::string>& folders) {
    int status = 0;
    for (const std::string& folder : folders) {
        for (const std::string& path : propertyListsIn(absolute(folder))) {
            const auto definition = launchctl::readJobDefinition(path);
            if (!definition) {
                status = 1;
                continue;
            }
            if (const auto job = store.find(definition->label)) {
                if (macos::processTable()->isRunning(job->supervisor) || macos::processTable()->isRunning(job->process)) {
                    continue;
                }
                store.remove(definition->label);
            }
            status = loadJob(store, options, path, *definition) != 0 ? 1 : status;
        }
    }
    return status;
}

int killAfter(const std::vector<std::string>& arguments) {
    if (arguments.size() != 3) {
        return usage();
    }
    const macos::ProcessIdentity process{std::atoi(arguments[0].c_str()),
                                             std::strtoull(arguments[1].c_str(), nullptr, 10)};
    if (!waitForExit(process, std::chrono::seconds(std::atoi(arguments[2].c_str())))) {
        macos::processTable()->signalProcess(process, SIGKILL);
    }
    return 0;
}

// Drops the options a subcommand accepts and ignores (-w, -F: there is no
// disabled state to override).
std::vector<std::string> withoutFlags(const std::vector<std::string>& arguments) {
    std::vector<std::string> rest;
    for (const std::string& argument : arguments) {
        if (argument != "-w" && argument != "-F") {
            rest.push_back(argument);
        }
    }
    return rest;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    Options options;
    options.stateFolder = defaultStateFolder();
    while (arguments.size() >= 2 && arguments[0].rfind("--", 0) == 0) {
        if (arguments[0] == "--state-folder") {
            options.stateFolder = arguments[1];
        } else if (arguments[0] == "--throttle-interval" && intervalOf(arguments[1])) {
            options.throttle = *intervalOf(arguments[1]);
        } else {
            return usage();
        }
        arguments.erase(arguments.begin(), arguments.begin() + 2);
    }
    if (arguments.empty()) {
        return usage();
    }
    const std::string subcommand = arguments.front();
    const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    if (subcommand == "kill-after") {
        return killAfter(rest);
    }
    if (subcommand == "supervise" && rest.size() == 1) {
        return launchctl::supervise({options.stateFolder, rest.front(), options.throttle});
    }

    std::string error;
    const auto store = JobStore::open(options.stateFolder, error);
    if (!store) {
        std::cerr << "launchctl: " << error << "\n";
        return 1;
    }
    if (subcommand == "load" || subcommand == "unload") {
        const std::vector<std::string> paths = withoutFlags(rest);
        if (paths.empty()) {
            return usage();
        }
        return subcommand == "load" ? load(*store, options, paths) : unload(*store, paths);
    }
    if (subcommand == "boot" && !rest.empty()) {
        return boot(*store, options, rest);
    }
    if (subcommand == "remove" && rest.size() == 1) {
        return stopAndForget(*store, rest.front());
    }
    if (subcommand == "list" && rest.empty()) {
        return list(*store);
    }
    return usage();
}
