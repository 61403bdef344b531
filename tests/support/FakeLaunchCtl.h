/*
 * Replaces launch control with one that touches nothing on the system. The constructor and
 * UnregisterAgent() append to a journal owned by the test, so fakes sharing one journal show their
 * order across objects; the other methods return constants and record nothing.
 */
#pragma once

#include "common/launchd/ILaunchCtl.h"

#include <string>
#include <vector>

namespace testsupport {

// A launch control whose making and agent removal are journal lines
// ("Create <unique id>", "UnregisterAgent"); the removal answers as the test
// says, everything else fails.
class FakeLaunchCtl final : public common::ILaunchCtl {
public:
    using Journal = std::vector<std::string>;

    // The journal is kept by reference and must outlive the fake.
    FakeLaunchCtl(const std::string& uniqueId, Journal& journal, bool unregisterResult)
        : _journal(journal), _result(unregisterResult) {
        _journal.push_back("Create " + uniqueId);
    }
    bool canWriteLaunchDaemonsFolder() override { return false; }
    bool RegisterDaemon(const boost::filesystem::path&, const boost::filesystem::path&,
                        const std::vector<std::string>&) override {
        return false;
    }
    RegisterAgentResult RegisterAgent(const boost::filesystem::path&, const boost::filesystem::path&,
                                      const std::vector<std::string>&, bool) override {
        return RegisterAgentResult::Failed;
    }
    bool isDaemonRegistered() override { return false; }
    // True, unlike the queries around it, so code that asks before removing the agent still gets
    // as far as UnregisterAgent().
    bool isAgentRegistered() override { return true; }
    bool UnregisterDaemon() override { return false; }
    bool UnregisterDaemon(const std::string&) override { return false; }
    bool UnregisterAgent() override {
        // Written before the result is returned, so a removal set to fail leaves its line as well.
        _journal.push_back("UnregisterAgent");
        return _result;
    }
    bool LoadDaemon() override { return false; }
    LoadAgentResult LoadAgent() override { return LoadAgentResult::LoadFailed; }
    bool UnloadDaemon(bool) override { return false; }
    bool UnloadAgent(bool) override { return false; }
    std::string GetLaunchServicesConfigLabel(LaunchType) const override { return ""; }

private:
    Journal& _journal;
    bool _result;
};

}  // namespace testsupport
