#pragma once

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace common {

// The program's only way to talk to launchd, for the jobs of one label:
// "com.kelvoro.remotesupport." + "daemon." or "agent." + the unique id. It
// writes their property lists, loads, unloads and removes them through
// launchctl (and su, for other users' sessions), and finds the label of the
// job that started this process. Every operation blocks until the tools it
// runs have ended; failures come back as results, never as exceptions.
class ILaunchCtl {
public:
    enum class LaunchType : std::uint32_t {
        Agent = 0,   // per-user launch agent; any value but Daemon counts as one
        Daemon = 1,  // launch daemon in the system domain
    };

    enum class RegisterAgentResult : std::uint32_t {
        RegisteredSystemWide = 0,
        RegisteredForUser = 1,
        AgentAlreadyRegistered = 2,
        DaemonAlreadyRegistered = 3,
        Failed = 4,
    };

    enum class LoadAgentResult : std::uint32_t {
        Loaded = 0,
        PathNotFound = 1,
        CannotGetUsers = 2,
        LoadFailed = 3,
        CannotLoadForEveryUser = 4,
    };

    static std::unique_ptr<ILaunchCtl> Create(const std::string& uniqueId);

    // The label of the launchd job whose process is this one; empty when
    // launchd did not start this process or launchctl cannot tell.
    static std::string getActualDaemonLabel();

    virtual ~ILaunchCtl();

    virtual bool canWriteLaunchDaemonsFolder() = 0;
    // Writes the daemon's property list; does not load it.
    virtual bool RegisterDaemon(const boost::filesystem::path& program, const boost::filesystem::path& workingDirectory,
                                const std::vector<std::string>& arguments) = 0;
    // Writes the agent's property list, system-wide when possible, else for
    // this user; does not load it.
    virtual RegisterAgentResult RegisterAgent(const boost::filesystem::path& program,
                                              const boost::filesystem::path& workingDirectory,
                                              const std::vector<std::string>& arguments, bool loginWindow) = 0;
    virtual bool isDaemonRegistered() = 0;
    virtual bool isAgentRegistered() = 0;
    virtual bool UnregisterDaemon() = 0;
    // Removes the job of any label and its daemon property list.
    virtual bool UnregisterDaemon(const std::string& label) = 0;
    // Removes the agent's job (as root, from every visible user's session)
    // and its property list; true only when both went.
    virtual bool UnregisterAgent() = 0;
    virtual bool LoadDaemon() = 0;
    // Loads the agent; as root, into the session of every visible user.
    virtual LoadAgentResult LoadAgent() = 0;
    virtual bool UnloadDaemon(bool deleteConfig) = 0;
    virtual bool UnloadAgent(bool deleteConfig) = 0;
    virtual std::string GetLaunchServicesConfigLabel(LaunchType type) const = 0;

protected:
    ILaunchCtl() = default;
    ILaunchCtl(const ILaunchCtl&) = delete;
    ILaunchCtl& operator=(const ILaunchCtl&) = delete;
};

// The names written to logs for the failures: "AgentAlreadyRegistered",
// "DaemonAlreadyRegistered", "Failed"; "PathNotFound", "CannotGetUsers",
// "LoadFailed", "CannotLoadForEveryUser". Empty for the successes and for
// values outside the enumerations.
const char* toString(ILaunchCtl::RegisterAgentResult result);
const char* toString(ILaunchCtl::LoadAgentResult result);

}  // namespace common
