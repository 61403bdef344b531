#pragma once

// What the end-to-end runs of the daemon against the backend stand-in share:
// the installation's machine and the daemon's job under our launchctl.
#include "support/RoleInstall.h"
#include "support/TempDir.h"

#include <sstream>
#include <string>

namespace testsupport {

// The installation trusts only the test CA of PlatformNetworkSettings made
// over `folder`, and takes its proxy from that folder's settings file.
inline RoleInstall::Options daemonMachine(const TempDir& folder, const std::string& installationId = "") {
    RoleInstall::Options options;
    options.launchctlOptions = {"--throttle-interval", "1"};
    options.standIns = {R"("certificateBundle": "")", "\"certificateFolder\": \"" + folder.file("trusted") + "\"",
                        "\"proxiesFile\": \"" + folder.file("proxies.json") + "\""};
    options.installationId = installationId;
    return options;
}

// The running daemon's process as our launchctl lists its job; 0 while none
// runs.
inline int listedDaemonPid(const RoleInstall& role) {
    std::string listing;
    role.launchctl({"list"}, &listing);
    std::istringstream lines(listing);
    for (std::string pid, status, label; lines >> pid >> status >> label;) {
        if (label.find(".daemon.") != std::string::npos && pid != "-") {
            return std::stoi(pid);
        }
    }
    return 0;
}

}  // namespace testsupport
