/*
 * Plays the authorization service for a test: the calls note their arguments in `recorded` and
 * return a preset status, except free(), which always succeeds. The order of calls and the
 * reference passed in are not checked, and a repeated call overwrites what the earlier one
 * recorded. Only executeWithPrivileges() does more, handing its caller one end of a socket pair
 * that carries the scripted output.
 */
#pragma once

#include "macos/Authorization.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

// Authorization Services that answer with scripted statuses and record what
// they were asked. A tool "run" with a communications pipe gives the
// scripted output and then ends it, or keeps it open as a tool that hangs.
class ScriptedAuthorization : public macos::IAuthorizationServices {
public:
    ~ScriptedAuthorization() override {
        // A reader still waiting on output that was kept open gets its end of file only here.
        if (_writer >= 0) {
            ::close(_writer);
        }
    }

    macos::OSStatus createStatus = macos::authorization::kSuccess;
    macos::OSStatus copyStatus = macos::authorization::kSuccess;
    macos::OSStatus executeStatus = macos::authorization::kSuccess;
    // What the tool writes to its output, when it is started.
    std::optional<std::string> output;
    bool outputStaysOpen = false;

    struct Recorded {
        macos::AuthorizationItemSet createRights;
        macos::AuthorizationItemSet createEnvironment;
        std::uint32_t createFlags = 0;
        macos::AuthorizationItemSet copiedRights;
        macos::AuthorizationItemSet copyEnvironment;
        std::uint32_t copyFlags = 0;
        bool copied = false;
        std::string executedTool;
        std::vector<std::string> executedArguments;
        bool executed = false;
        bool pipeRequested = false;
        std::uint32_t freeFlags = 0;
        bool freed = false;
    } recorded;

    macos::OSStatus create(const macos::AuthorizationItemSet& rights, const macos::AuthorizationItemSet& environment,
                           std::uint32_t flags, macos::AuthorizationRef* reference) override {
        recorded.createRights = rights;
        recorded.createEnvironment = environment;
        recorded.createFlags = flags;
        // After a failure the caller's reference keeps the value it had.
        if (createStatus == macos::authorization::kSuccess) {
            *reference = 7;
        }
        return createStatus;
    }
    macos::OSStatus copyRights(macos::AuthorizationRef, const macos::AuthorizationItemSet& rights,
                               const macos::AuthorizationItemSet& environment, std::uint32_t flags) override {
        recorded.copied = true;
        recorded.copiedRights = rights;
        recorded.copyEnvironment = environment;
        recorded.copyFlags = flags;
        return copyStatus;
    }
    macos::OSStatus executeWithPrivileges(macos::AuthorizationRef, const std::string& toolPath, std::uint32_t,
                                          const std::vector<std::string>& arguments,
                                          FILE** communicationsPipe) override {
        recorded.executed = true;
        recorded.executedTool = toolPath;
        recorded.executedArguments = arguments;
        recorded.pipeRequested = communicationsPipe != nullptr;
        // The caller gets a stream only if the start succeeds, it asked for one and `output` has a
        // value; otherwise its pointer is left untouched. The stream is the caller's to close.
        if (executeStatus == macos::authorization::kSuccess && communicationsPipe != nullptr && output) {
            int pair[2] = {-1, -1};
            if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0) {
                // Nobody reads yet, so the output must fit the socket's buffer, or this write
                // would block.
                const ssize_t written = ::write(pair[1], output->data(), output->size());
                (void)written;
                // Closing this end is what gives the reader an end of file: with output "ok", it
                // reads "ok" and then the end. Kept open, it reads "ok" and then waits.
                if (outputStaysOpen) {
                    _writer = pair[1];
                } else {
                    ::close(pair[1]);
                }
                *communicationsPipe = ::fdopen(pair[0], "r+");
            }
        }
        return executeStatus;
    }
    macos::OSStatus free(macos::AuthorizationRef, std::uint32_t flags) override {
        recorded.freed = true;
        recorded.freeFlags = flags;
        return macos::authorization::kSuccess;
    }

private:
    int _writer = -1;
};


}  // namespace testsupport
