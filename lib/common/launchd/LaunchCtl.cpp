/*
 * Keeps one launchd job, as daemon or agent, in step with a property list on disk. The label is
 * built from the type and the unique id, the path from the label, and all later work starts from
 * that path. Registering only writes the file, loading hands it to launchctl, and unregistering
 * removes the job and deletes the file, so a caller registers before it loads. No registration
 * state is held in memory: each query looks at the file system again. Run as root, loading and
 * removing an agent is repeated for each visible local user.
 */
#include "common/launchd/LaunchCtl.h"

#include "common/launchd/LaunchctlTool.h"
#include "macos/LaunchdTools.h"
#include "macos/PropertyList.h"
#include "macos/SystemFolders.h"
#include "macos/UserDatabase.h"

#include <boost/filesystem/operations.hpp>

#include <unistd.h>

namespace common {

namespace fs = boost::filesystem;
using launchd::runLaunchctl;
using launchd::runLaunchctlAsUser;

namespace {

// Label and file name both start with this, so after a change jobs registered under the old prefix
// are no longer found.
constexpr const char* kLabelPrefix = "com.kelvoro.remotesupport.";

// The error_code overload keeps status from throwing; a path whose status cannot be read counts as
// missing, like an empty one.
bool fileExists(const fs::path& path) {
    boost::system::error_code error;
    return !path.empty() && fs::exists(fs::status(path, error));
}

// Tests the real user id, not the effective one, which is also the id that GetLaunchServicesPath
// looks up.
bool runsAsRoot() {
    return ::getuid() == 0;
}

}  // namespace

ILaunchCtl::~ILaunchCtl() = default;

std::unique_ptr<ILaunchCtl> ILaunchCtl::Create(const std::string& uniqueId) {
    return std::make_unique<LaunchCtl>(uniqueId);
}

// Names only the outcomes that registered nothing new; both successful ones fall to the default
// and give an empty text.
const char* toString(ILaunchCtl::RegisterAgentResult result) {
    switch (result) {
        case ILaunchCtl::RegisterAgentResult::AgentAlreadyRegistered: return "AgentAlreadyRegistered";
        case ILaunchCtl::RegisterAgentResult::DaemonAlreadyRegistered: return "DaemonAlreadyRegistered";
        case ILaunchCtl::RegisterAgentResult::Failed: return "Failed";
        default: return "";
    }
}

// Loaded has no name here and gives an empty text.
const char* toString(ILaunchCtl::LoadAgentResult result) {
    switch (result) {
        case ILaunchCtl::LoadAgentResult::PathNotFound: return "PathNotFound";
        case ILaunchCtl::LoadAgentResult::CannotGetUsers: return "CannotGetUsers";
        case ILaunchCtl::LoadAgentResult::LoadFailed: return "LoadFailed";
        case ILaunchCtl::LoadAgentResult::CannotLoadForEveryUser: return "CannotLoadForEveryUser";
        default: return "";
    }
}

LaunchCtl::LaunchCtl(std::string uniqueId) : _uniqueId(std::move(uniqueId)) {}

// For the id "x1" a daemon's label is the prefix followed by "daemon.x1", an agent's the prefix
// followed by "agent.x1".
std::string LaunchCtl::GetLaunchServicesConfigLabel(LaunchType type) const {
    return std::string(kLabelPrefix) + (type == LaunchType::Daemon ? "daemon." : "agent.") + _uniqueId;
}

fs::path LaunchCtl::GetLaunchServicesPath(LaunchType type, const std::string& label, bool systemWide) const {
    fs::path base;
    if (systemWide) {
        base = macos::systemFilesRoot();
    } else if (const auto user = macos::userDatabase()->userById(::getuid())) {
        base = user->homeFolder;
    }
    // Without this stop the result would be a relative "Library/..." path, resolved against the
    // current working directory.
    if (base.empty()) {
        return {};
    }
    return base / "Library" / (type == LaunchType::Daemon ? "LaunchDaemons" : "LaunchAgents") / (label + ".plist");
}

fs::path LaunchCtl::GetLaunchAgentPath(bool systemWide) const {
    return GetLaunchServicesPath(LaunchType::Agent, GetLaunchServicesConfigLabel(LaunchType::Agent), systemWide);
}

// The result may be empty or name a file that does not exist, so callers test it with fileExists
// before use.
fs::path LaunchCtl::GetLaunchAgentPath() const {
    const fs::path systemWide = GetLaunchAgentPath(true);
    return fileExists(systemWide) ? systemWide : GetLaunchAgentPath(false);
}

fs::path LaunchCtl::daemonPath() const {
    return GetLaunchServicesPath(LaunchType::Daemon, GetLaunchServicesConfigLabel(LaunchType::Daemon), true);
}

// A missing folder also gives false. access checks against the real user id, as runsAsRoot does.
bool LaunchCtl::canWriteLaunchDaemonsFolder() {
    const fs::path folder = fs::path(macos::systemFilesRoot()) / "Library" / "LaunchDaemons";
    return ::access(folder.c_str(), W_OK) == 0;
}

bool LaunchCtl::WriteConfig(const fs::path& plistPath, const fs::path& program, const fs::path& workingDirectory,
                            const std::vector<std::string>& arguments, LaunchType type, bool loginWindow) const {
    using macos::PlistValue;
    // The job has no Program key, so launchd takes the first element as the executable and the
    // rest as its arguments.
    PlistValue::Array programArguments{program.string()};
    for (const std::string& argument : arguments) {
        programArguments.emplace_back(argument);
    }
    // The label comes from the file name. stem drops only the last extension, so the dots inside
    // the label survive and it stays equal to the one passed to "launchctl remove". KeepAlive asks
    // for a restart after a nonzero exit or a crash.
    PlistValue::Dictionary job{
        {"Label", plistPath.stem().string()},
        {"RunAtLoad", true},
        {"ProgramArguments", programArguments},
        {"WorkingDirectory", workingDirectory.string()},
        {"OnDemand", false},
        {"KeepAlive", PlistValue::Dictionary{{"SuccessfulExit", false}, {"Crashed", true}}},
    };
    // Session types apply to agents only, so loginWindow has no effect for a daemon. "LoginWindow"
    // lets the agent run at the login screen too, "Aqua" in a user's graphical session.
    if (type != LaunchType::Daemon) {
        job["LimitLoadToSessionType"] =
            loginWindow ? PlistValue::Array{"Aqua", "LoginWindow"} : PlistValue::Array{"Aqua"};
    }
    // The path is tested first, so an empty one never reaches the writer.
    return !plistPath.empty() && macos::writePropertyList(plistPath.string(), PlistValue(job));
}

// Unlike RegisterAgent it does not look for an existing registration before it writes.
bool LaunchCtl::RegisterDaemon(const fs::path& program, const fs::path& workingDirectory,
                               const std::vector<std::string>& arguments) {
    return WriteConfig(daemonPath(), program, workingDirectory, arguments, LaunchType::Daemon, true);
}

ILaunchCtl::RegisterAgentResult LaunchCtl::RegisterAgent(const fs::path& program, const fs::path& workingDirectory,
                                                         const std::vector<std::string>& arguments,
                                                         bool loginWindow) {
    // Daemon and agent exclude each other from this side: a registered daemon blocks the agent.
    // With both files present the daemon is the one reported.
    if (isDaemonRegistered()) {
        return RegisterAgentResult::DaemonAlreadyRegistered;
    }
    if (isAgentRegistered()) {
        return RegisterAgentResult::AgentAlreadyRegistered;
    }
    // The write itself decides whether the system-wide place can be used; when it fails for
    // whatever reason, the user's own folder is tried.
    if (WriteConfig(GetLaunchAgentPath(true), program, workingDirectory, arguments, LaunchType::Agent, loginWindow)) {
        return RegisterAgentResult::RegisteredSystemWide;
    }
    const fs::path perUser = GetLaunchAgentPath(false);
    if (perUser.empty()) {
        return RegisterAgentResult::Failed;
    }
    boost::system::error_code error;
    if (!fs::exists(fs::status(perUser.parent_path(), error))) {
        error.clear();
        // Success is judged by error, because the return value is also false when the folder
        // already exists.
        fs::create_directories(perUser.parent_path(), error);
        if (error) {
            return RegisterAgentResult::Failed;
        }
    }
    return WriteConfig(perUser, program, workingDirectory, arguments, LaunchType::Agent, loginWindow)
               ? RegisterAgentResult::RegisteredForUser
               : RegisterAgentResult::Failed;
}

bool LaunchCtl::isDaemonRegistered() {
    return fileExists(daemonPath());
}

// Looks at the file only; whether launchd has the job loaded is not asked.
bool LaunchCtl::isAgentRegistered() {
    return fileExists(GetLaunchAgentPath());
}

// Works by label, so it needs no property list; launchctl's status is dropped.
void LaunchCtl::RemoveDaemon(const std::string& label) const {
    runLaunchctl({"remove", label});
}

bool LaunchCtl::UnregisterDaemon() {
    return UnregisterDaemon(GetLaunchServicesConfigLabel(LaunchType::Daemon));
}

// The job is removed before the file is looked for, so a job whose property list has gone is still
// taken out of launchd. The result speaks for the file alone: true when it was there and got
// deleted.
bool LaunchCtl::UnregisterDaemon(const std::string& label) {
    RemoveDaemon(label);
    const fs::path path = GetLaunchServicesPath(LaunchType::Daemon, label, true);
    if (!fileExists(path)) {
        return false;
    }
    boost::system::error_code error;
    return fs::remove(path, error) && !error;
}

bool LaunchCtl::RemoveAgent() const {
    const std::vector<std::string> remove = {"remove", GetLaunchServicesConfigLabel(LaunchType::Agent)};
    // A job that is not loaded has nothing left running.
    const auto gone = [](int status) { return status == 0 || status == macos::kLaunchctlNoSuchJob; };
    if (!runsAsRoot()) {
        return gone(runLaunchctl(remove).status);
    }
    // Stays true when there are no users, as no removal has failed then.
    bool everyUser = true;
    for (const std::string& user : GetUsers()) {
        // The call stands left of && so that it runs for each user even after a failure: with the
        // outcomes good, bad, good all three calls are made and the result is false.
        everyUser = gone(runLaunchctlAsUser(user, remove)) && everyUser;
    }
    return everyUser;
}

bool LaunchCtl::UnregisterAgent() {
    // Settled once and used for both check and deletion. When a system-wide file exists, only that
    // one is deleted and a per-user file stays.
    const fs::path path = GetLaunchAgentPath();
    if (!fileExists(path)) {
        return false;
    }
    // The property list goes whatever launchctl says, but only both make the
    // agent gone: a job launchctl did not remove may still run.
    const bool removed = RemoveAgent();
    boost::system::error_code error;
    const bool deleted = fs::remove(path, error) && !error;
    return removed && deleted;
}

bool LaunchCtl::LoadDaemon() {
    const fs::path path = daemonPath();
    if (!fileExists(path)) {
        return false;
    }
    return runLaunchctl({"load", "-w", path.string()}).succeeded();
}

// Without root the agent is loaded once, for the calling user; as root it is loaded through su for
// each user from GetUsers.
ILaunchCtl::LoadAgentResult LaunchCtl::LoadAgent() {
    const fs::path path = GetLaunchAgentPath();
    if (!fileExists(path)) {
        return LoadAgentResult::PathNotFound;
    }
    const std::vector<std::string> load = {"load", "-w", path.string()};
    if (!runsAsRoot()) {
        return runLaunchctl(load).succeeded() ? LoadAgentResult::Loaded : LoadAgentResult::LoadFailed;
    }
    const std::vector<std::string> users = GetUsers();
    // With no users the loop below would run zero times and report Loaded.
    if (users.empty()) {
        return LoadAgentResult::CannotGetUsers;
    }
    bool everyUser = true;
    for (const std::string& user : users) {
        everyUser = runLaunchctlAsUser(user, load) == 0 && everyUser;
    }
    return everyUser ? LoadAgentResult::Loaded : LoadAgentResult::CannotLoadForEveryUser;
}

// launchctl reads the property list to find the job, so unloading has to come before deletion. The
// file is deleted even when unloading fails, and the result tells only how unloading went. Without
// deleteConfig the job still counts as registered.
bool LaunchCtl::unload(const fs::path& plistPath, bool deleteConfig) const {
    if (!fileExists(plistPath)) {
        return false;
    }
    const bool unloaded = runLaunchctl({"unload", plistPath.string()}).succeeded();
    if (deleteConfig) {
        boost::system::error_code ignored;
        fs::remove(plistPath, ignored);
    }
    return unloaded;
}

bool LaunchCtl::UnloadDaemon(bool deleteConfig) {
    return unload(daemonPath(), deleteConfig);
}

bool LaunchCtl::UnloadAgent(bool deleteConfig) {
    return unload(GetLaunchAgentPath(), deleteConfig);
}

// These names go to su as login names, so root's agent calls reach only accounts that are not
// marked hidden.
std::vector<std::string> LaunchCtl::GetUsers() const {
    std::vector<std::string> names;
    for (const macos::UserIdentity& user : macos::userDatabase()->localUsers()) {
        if (!user.hidden) {
            names.push_back(user.posixName);
        }
    }
    return names;
}

}  // namespace common
