// Our own launchctl: keeps the launchd jobs of one domain in a state folder
// and starts and stops their processes, understanding the subcommands and the
// output the program relies on.
#include "JobStore.h"
#include "macos/ProcessIdentity.h"

#include "macos/ProcessRunner.h"
#include "macos/PropertyList.h"
#include "macos/SystemFolders.h"
#include "macos/linux/RunningExecutable.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <unistd.h>

namespace {

using launchctl::Job;
using launchctl::JobStore;

// As long as launchd lets a job handle SIGTERM before it sends SIGKILL.
constexpr int kExitTimeoutSeconds = 20;

int usage() {
    std::cerr << "usage: launchctl [--state-folder FOLDER] load [-w] [-F] PATH...\n"
                 "       launchctl [--state-folder FOLDER] unload [-w] PATH...\n"
                 "       launchctl [--state-folder FOLDER] remove LABEL\n"
                 "       launchctl [--state-folder FOLDER] list\n";
    return 1;
}

std::string defaultStateFolder() {
    if (::geteuid() == 0) {
        return macos::runtimeFilesPrefix() + "quillon-launchd";
    }
    return macos::temporaryFilesPrefix() + "quillon-launchd-" + std::to_string(::geteuid());
}

std::string absolute(const std::string& path) {
    if (!path.empty() && path.front() == '/') {
        return path;
    }
    char buffer[4096];
    return ::getcwd(buffer, sizeof(buffer)) != nullptr ? std::string(buffer) + "/" + path : path;
}

struct JobDefinition {
    std::string label;
    std::vector<std::string> programArguments;
    std::string workingDirectory;
    bool runAtLoad = false;
};

bool readDefinition(const std::string& path, JobDefinition& definition) {
    const auto plist = macos::readPropertyList(path);
    if (!plist || plist->type() != macos::PlistValue::Type::Dictionary) {
        std::cerr << path << ": no valid property list\n";
        return false;
    }
    const macos::PlistValue* label = plist->find("Label");
    if (label == nullptr || label->type() != macos::PlistValue::Type::String ||
        !JobStore::isValidLabel(label->text())) {
        std::cerr << path << ": no valid Label\n";
        return false;
    }
    definition.label = label->text();
    if (const macos::PlistValue* arguments = plist->find("ProgramArguments")) {
        for (const macos::PlistValue& argument : arguments->elements()) {
            definition.programArguments.push_back(argument.text());
        }
    }
    if (const macos::PlistValue* folder = plist->find("WorkingDirectory")) {
        definition.workingDirectory = folder->text();
    }
    const macos::PlistValue* runAtLoad = plist->find("RunAtLoad");
    definition.runAtLoad = runAtLoad != nullptr && runAtLoad->type() == macos::PlistValue::Type::Boolean &&
                           runAtLoad->flag();
    return true;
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

// Stops a job's process as launchd does: SIGTERM, and SIGKILL once the exit
// timeout has passed. The SIGKILL is left to a detached watchdog so that a job
// that unloads itself does not wait for its own end.
void stopProcess(const macos::ProcessIdentity& process) {
    if (!macos::processTable()->signalProcess(process, SIGTERM)) {
        return;
    }
    if (waitForExit(process, std::chrono::seconds(1))) {
        return;
    }
    macos::processRunner()->startDetached(
        macos::runningExecutablePath(),
        {"kill-after", std::to_string(process.pid), std::to_string(process.startTime),
         std::to_string(kExitTimeoutSeconds)},
        {});
}

int load(const JobStore& store, const std::vector<std::string>& paths) {
    int status = 0;
    for (const std::string& given : paths) {
        const std::string path = absolute(given);
        JobDefinition definition;
        if (!readDefinition(path, definition)) {
            status = 1;
            continue;
        }
        if (store.find(definition.label)) {
            std::cerr << path << ": service already loaded\n";
            continue;
        }
        Job job{definition.label, path, {}};
        if (definition.runAtLoad) {
            if (definition.programArguments.empty()) {
                std::cerr << path << ": no ProgramArguments\n";
                status = 1;
                continue;
            }
            macos::IProcessRunner::DetachedOptions options;
            options.workingDirectory = definition.workingDirectory;
            const std::vector<std::string> arguments(definition.programArguments.begin() + 1,
                                                     definition.programArguments.end());
            const int pid =
                macos::processRunner()->startDetached(definition.programArguments.front(), arguments, options);
            if (pid < 0) {
                std::cerr << path << ": cannot start " << definition.programArguments.front() << ": "
                          << std::strerror(errno) << "\n";
                status = 1;
                continue;
            }
            job.process = macos::processTable()->liveProcess(pid).value_or(macos::ProcessIdentity{pid, 0});
        }
        if (!store.save(job)) {
            std::cerr << path << ": cannot record the job\n";
            stopProcess(job.process);
            status = 1;
        }
    }
    return status;
}

int stopAndForget(const JobStore& store, const std::string& label) {
    const auto job = store.find(label);
    if (!job) {
        std::cerr << "Could not find specified service\n";
        return 1;
    }
    stopProcess(job->process);
    store.remove(label);
    return 0;
}

int unload(const JobStore& store, const std::vector<std::string>& paths) {
    int status = 0;
    for (const std::string& given : paths) {
        JobDefinition definition;
        if (!readDefinition(absolute(given), definition) || stopAndForget(store, definition.label) != 0) {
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
        std::cout << (running ? std::to_string(job.process.pid) : std::string("-")) << "\t0\t" << job.label << "\n";
    }
    return 0;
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
    std::string stateFolder = defaultStateFolder();
    if (arguments.size() >= 2 && arguments[0] == "--state-folder") {
        stateFolder = arguments[1];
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

    std::string error;
    const auto store = JobStore::open(stateFolder, error);
    if (!store) {
        std::cerr << "launchctl: " << error << "\n";
        return 1;
    }
    if (subcommand == "load" || subcommand == "unload") {
        const std::vector<std::string> paths = withoutFlags(rest);
        if (paths.empty()) {
            return usage();
        }
        return subcommand == "load" ? load(*store, paths) : unload(*store, paths);
    }
    if (subcommand == "remove" && rest.size() == 1) {
        return stopAndForget(*store, rest.front());
    }
    if (subcommand == "list" && rest.empty()) {
        return list(*store);
    }
    return usage();
}
