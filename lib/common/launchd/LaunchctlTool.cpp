/*
 * Builds launchctl command lines and runs them, either directly as an argument list or as one
 * quoted shell command through su.
 */
#include "common/launchd/LaunchctlTool.h"

#include "macos/LaunchdTools.h"

namespace common::launchd {

namespace {

std::vector<std::string> launchctlCall(const std::vector<std::string>& arguments) {
    std::vector<std::string> call = macos::launchctlCommand();
    call.insert(call.end(), arguments.begin(), arguments.end());
    return call;
}

}  // namespace

// The first word of the call is the program to run, so launchctlCommand must give at least one
// word.
macos::IProcessRunner::Result runLaunchctl(const std::vector<std::string>& arguments) {
    const std::vector<std::string> call = launchctlCall(arguments);
    return macos::processRunner()->run(call.front(), std::vector<std::string>(call.begin() + 1, call.end()));
}

int runLaunchctlAsUser(const std::string& user, const std::vector<std::string>& arguments) {
    // su hands its -c text to the user's shell: every word goes in quoted.
    std::string command;
    for (const std::string& word : launchctlCall(arguments)) {
        command += (command.empty() ? "" : " ") + shellQuoted(word);
    }
    return macos::processRunner()->run(macos::suPath(), {"-", user, "-c", command}).status;
}

// A single quote cannot stand inside single quotes, so the quoting is closed, an escaped quote
// added and the quoting reopened: it's becomes 'it'\''s'. An empty word becomes '' and stays an
// argument.
std::string shellQuoted(const std::string& word) {
    std::string quoted = "'";
    for (const char c : word) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

}  // namespace common::launchd
