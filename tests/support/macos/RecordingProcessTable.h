/*
 * Passes process queries and signals on to the platform's own table and keeps each signal request
 * with its outcome. A refused request is listed too, with `sent` false, so a test can tell an
 * attempt from a delivery.
 */
#pragma once

#include "macos/ProcessIdentity.h"

#include <memory>
#include <mutex>
#include <vector>

namespace testsupport {

// The real process table, with every signal request recorded (the signal
// goes out only when the real table lets it).
class RecordingProcessTable final : public macos::IProcessTable {
public:
    struct Signal {
        macos::ProcessIdentity process;
        int signal = 0;
        bool sent = false;
    };

    std::optional<macos::ProcessIdentity> liveProcess(int pid) const override { return _real->liveProcess(pid); }
    bool isRunning(const macos::ProcessIdentity& process) const override { return _real->isRunning(process); }
    bool signalProcess(const macos::ProcessIdentity& process, int signal) override {
        const bool sent = _real->signalProcess(process, signal);
        // Locked only after the real call, so requests() is not held up by it; with several
        // threads the list follows completion order.
        std::lock_guard<std::mutex> lock(_mutex);
        _requests.push_back({process, signal, sent});
        return sent;
    }

    std::vector<Signal> requests() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _requests;
    }

private:
    std::shared_ptr<macos::IProcessTable> _real = macos::IProcessTable::create();
    mutable std::mutex _mutex;
    std::vector<Signal> _requests;
};

}  // namespace testsupport
