#pragma once

#include "support/TempDir.h"

#include <string>
#include <vector>

namespace testsupport {

// One installation of a role's executable with the stand-ins' machine around
// it, in a temporary folder: system folders, users (root, a hidden daemon and
// alice), PID files, keychain, our launchctl and a recording su (see
// tests/peers/fake_su.sh), described to the program by its standins.json.
// The jobs the role registered, the logger process's socket and the
// installation's data links go with the object.
class RoleInstall {
public:
    struct Options {
        // Go before every subcommand of the role's launchctl
        // ("--throttle-interval", "1").
        std::vector<std::string> launchctlOptions;
        // Programs of the build copied beside the role's.
        std::vector<std::string> programs;
        // More members of standins.json, each `"name": value`.
        std::vector<std::string> standIns;
        // The installation id the test gives the role, when it gives one:
        // the installation's message queues go by it, also once the
        // installation has removed itself.
        std::string installationId;
    };

    explicit RoleInstall(const std::string& program = "test_attended_role",
                         const std::vector<std::string>& launchctlOptions = {});
    RoleInstall(const std::string& program, const Options& options);
    ~RoleInstall();
    RoleInstall(const RoleInstall&) = delete;
    RoleInstall& operator=(const RoleInstall&) = delete;

    // Its folder's name is the installation's own: the logger process's
    // socket is named after it.
    std::string install() const { return _root.file(_folder); }
    // Where the logger process of the installation listens: a name without
    // a folder, which Qt's local sockets place in the temporary folder.
    std::string loggerSocket() const;
    std::string file(const std::string& relative) const { return _root.file(relative); }
    std::string program() const { return install() + "/" + _program; }
    // Our launchctl over the machine's state, with these arguments.
    std::vector<std::string> launchctl(const std::vector<std::string>& arguments) const;

    int run(std::vector<std::string> arguments) const;

    std::string log() const;
    // What the test role program writes (tests/e2e/roles/TestRoleProgram.cpp).
    std::vector<std::string> started() const;
    std::string seen() const;
    // Every log file of the installation, one after the other.
    std::string logs() const;

private:
    TempDir _root;
    std::string _program;
    std::string _folder;
    std::string _installationId;
};

// The lines of a text, without their line ends.
std::vector<std::string> linesOf(const std::string& text);

}  // namespace testsupport
