#pragma once

#include "interprocess/process/ILaunchActor.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace testsupport {

// Launches real child processes for the launch actors: posix_spawn, kill and
// waitpid without waiting. Each role runs the program a test gives it, with
// its output going nowhere and its input on a pipe that stays open until the
// launcher goes. Records every call; kills and reaps whatever still runs when
// it goes.
class SpawningLauncher final : public interprocess::IProcessLauncher {
public:
    SpawningLauncher();
    ~SpawningLauncher() override;
    SpawningLauncher(const SpawningLauncher&) = delete;
    SpawningLauncher& operator=(const SpawningLauncher&) = delete;

    // The program and arguments the role runs as; a role without one fails
    // to launch.
    void setProgram(const helper::ApplicationType& role, std::vector<std::string> argv);
    // The session an in-session launch reports (by default the one asked for).
    void setActualSession(std::optional<std::uint64_t> session);

    std::int32_t launchApplication(const helper::ApplicationType& role) override;
    void killApplication(std::int32_t processId) override;
    bool isRunning(std::int32_t processId) override;
    bool launchProcessAt(const helper::ApplicationType& role, std::uint64_t sessionId,
                         std::uint64_t& actualSessionId) override;
    bool killProcessAt(const helper::ApplicationType& role, std::uint64_t sessionId) override;

    // The calls so far: "launch ROLE", "kill PID", "launch ROLE at SESSION",
    // "kill ROLE at SESSION" (isRunning is not recorded).
    std::vector<std::string> calls() const;
    // Every process id launched, oldest first.
    std::vector<pid_t> launched() const;
    // Whether the process has ended, without reaping it.
    static bool hasEnded(pid_t pid);

private:
    pid_t spawn(const helper::ApplicationType& role);
    void record(const std::string& call);
    // Reaps the process if it has ended; true when it is gone.
    static bool reap(pid_t pid);

    mutable std::mutex _mutex;
    std::map<helper::ApplicationType, std::vector<std::string>> _programs;
    std::optional<std::uint64_t> _actualSession;
    std::map<std::pair<helper::ApplicationType, std::uint64_t>, pid_t> _inSession;
    std::vector<pid_t> _launched;
    std::vector<std::string> _calls;
    int _input[2] = {-1, -1};
};

}  // namespace testsupport
