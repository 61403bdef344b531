#pragma once

#include "common/launchd/ILaunchCtl.h"

namespace common {

class LaunchCtl final : public ILaunchCtl {
public:
    explicit LaunchCtl(std::string uniqueId);

    bool canWriteLaunchDaemonsFolder() override;
    bool RegisterDaemon(const boost::filesystem::path& program, const boost::filesystem::path& workingDirectory,
                        const std::vector<std::string>& arguments) override;
    RegisterAgentResult RegisterAgent(const boost::filesystem::path& program,
                                      const boost::filesystem::path& workingDirectory,
                                      const std::vector<std::string>& arguments, bool loginWindow) override;
    bool isDaemonRegistered() override;
    bool isAgentRegistered() override;
    bool UnregisterDaemon() override;
    bool UnregisterDaemon(const std::string& label) override;
    bool UnregisterAgent() override;
    bool LoadDaemon() override;
    LoadAgentResult LoadAgent() override;
    bool UnloadDaemon(bool deleteConfig) override;
    bool UnloadAgent(bool deleteConfig) override;
    std::string GetLaunchServicesConfigLabel(LaunchType type) const override;

    // Writes the property list of a job; false when the file cannot be written.
    bool WriteConfig(const boost::filesystem::path& plistPath, const boost::filesystem::path& program,
                     const boost::filesystem::path& workingDirectory, const std::vector<std::string>& arguments,
                     LaunchType type, bool loginWindow) const;
    // {system root or this user's home}/Library/{LaunchDaemons|LaunchAgents}/label.plist;
    // empty for a user without a home folder.
    boost::filesystem::path GetLaunchServicesPath(LaunchType type, const std::string& label, bool systemWide) const;
    boost::filesystem::path GetLaunchAgentPath(bool systemWide) const;
    // The system-wide agent path when a file is there, else this user's.
    boost::filesystem::path GetLaunchAgentPath() const;
    void RemoveDaemon(const std::string& label) const;
    // Whether the job is gone for every user it was asked for: removed, or
    // not loaded at all.
    bool RemoveAgent() const;
    // The POSIX names of the visible local users, in the database's order.
    std::vector<std::string> GetUsers() const;
    bool unload(const boost::filesystem::path& plistPath, bool deleteConfig) const;

private:
    boost::filesystem::path daemonPath() const;

    std::string _uniqueId;
};

}  // namespace common
