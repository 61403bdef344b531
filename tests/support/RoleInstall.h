#pragma once

#include "common/localsocket/LoggerSocketPlace.h"
#include "macos/SystemFolders.h"
#include "support/TempDir.h"

#include <string>
#include <vector>

namespace testsupport {

// One installation of a service role's executable with the stand-ins'
// machine around it, in a folder of its own: our launchctl (with a state
// folder of the test), system folders, PID-file folders and keychain in the
// test's folder, the users root, daemon and alice from a fixture, a machine
// id, and a recording su (tests/peers/fake_su.sh, its calls in
// bin/su-calls.log). Jobs the role registered are unloaded when it goes.
class RoleInstall {
public:
    struct Options {
        // Go before every subcommand of the role's launchctl
        // ("--throttle-interval", "1").
        std::vector<std::string> launchctlOptions;
        // More of the build's programs copied beside the role's.
        std::vector<std::string> programs;
        // More members of standins.json, each `"name": value`.
        std::vector<std::string> standIns;
        // The installation id the test gives the role, if it gives one: the
        // installation's message queues go by it, also once the installation
        // has removed itself.
        std::string installationId;
    };

    // `program` is copied from the build's programs with launchctl and
    // crashpad_handler; `launchctlOptions` go before every subcommand of the
    // role's launchctl.
    explicit RoleInstall(const std::string& program = "test_attended_role",
                         const std::vector<std::string>& launchctlOptions = {});
    RoleInstall(const std::string& program, const Options& options);
    ~RoleInstall();
    RoleInstall(const RoleInstall&) = delete;
    RoleInstall& operator=(const RoleInstall&) = delete;

    // Its folder's name is the installation's own: the logger process's
    // socket is named after it.
    std::string install() const { return _root.file(_folder); }
    // Where the logger process of the installation listens, and the
    // hand-over file beside it, on the machine the stand-ins emulate. In the
    // header: only tests that ask link the process runtime.
    common::LoggerSocketPlace loggerPlace() const {
        const std::string temporary = macos::temporaryFilesPrefix();
        const std::string runtime = macos::runtimeFilesPrefix();
        macos::setTemporaryFilesPrefix(_root.file("var/tmp/"));
        macos::setRuntimeFilesPrefix(_root.file("var/run/"));
        const auto place = common::LoggerSocketPlace::of(install());
        macos::setTemporaryFilesPrefix(temporary);
        macos::setRuntimeFilesPrefix(runtime);
        return place.value_or(common::LoggerSocketPlace());
    }
    std::string loggerSocket() const { return loggerPlace().socket; }
    std::string file(const std::string& relative) const { return _root.file(relative); }
    std::string program() const { return install() + "/" + _program; }

    // Runs the role's executable with the arguments to its end; its exit code.
    int run(std::vector<std::string> arguments) const;
    // Runs the role's launchctl on its state folder with the arguments (the
    // build's, once the installation has removed its own).
    int launchctl(const std::vector<std::string>& arguments, std::string* output = nullptr) const;
    // The pid launchctl lists for the job of that label; 0 while none runs.
    int listedPid(const std::string& label) const;

    std::string log() const { return readFile(install() + "/appdata/" + _program + ".log"); }
    // The log of the role running as a service (a daemon).
    std::string serviceLog() const { return readFile(install() + "/appdata/" + _program + ".srv.log"); }
    std::vector<std::string> started() const;
    // What the application of the last start read from its parameters.
    std::string seen() const { return readFile(install() + "/appdata/seen.txt"); }
    // Every log file of the installation, one after the other.
    std::string logs() const;
    // The installation id the first start fixed; empty before it.
    std::string installationId() const { return memberOf(install() + "/mandatory.json", "InstallationId"); }

    // A text member of a JSON file's object (an integer stands for its
    // digits, as the parameter files store them); empty when there is none.
    static std::string memberOf(const std::string& file, const char* name);

private:
    TempDir _root;
    std::string _program;
    std::string _folder;
    std::string _installationId;
};

}  // namespace testsupport
