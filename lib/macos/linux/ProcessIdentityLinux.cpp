#include "macos/ProcessIdentity.h"

#include <fstream>
#include <sstream>
#include <string>

#include <signal.h>

namespace macos {

namespace {

class ProcfsProcessTable final : public IProcessTable {
public:
    std::optional<ProcessIdentity> liveProcess(int pid) const override {
        if (pid <= 0) {
            return std::nullopt;
        }
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) {
            return std::nullopt;
        }
        // The command name in parentheses may hold blanks and parentheses
        // itself: the fields that follow start after the last ')'.
        const auto close = line.rfind(')');
        if (close == std::string::npos) {
            return std::nullopt;
        }
        std::istringstream fields(line.substr(close + 1));
        std::string state;
        fields >> state;
        if (state == "Z" || state == "X" || state == "x") {
            return std::nullopt;
        }
        // Field 22 of the stat line is the start time; the state was field 3.
        std::string skipped;
        for (int field = 4; field < 22; ++field) {
            fields >> skipped;
        }
        ProcessIdentity identity;
        identity.pid = pid;
        if (!(fields >> identity.startTime)) {
            return std::nullopt;
        }
        return identity;
    }

    bool isRunning(const ProcessIdentity& process) const override {
        const auto live = liveProcess(process.pid);
        return live && live->startTime == process.startTime;
    }

    bool signalProcess(const ProcessIdentity& process, int signal) override {
        return isRunning(process) && ::kill(process.pid, signal) == 0;
    }
};

}  // namespace

std::shared_ptr<IProcessTable> IProcessTable::create() {
    return std::make_shared<ProcfsProcessTable>();
}

}  // namespace macos
