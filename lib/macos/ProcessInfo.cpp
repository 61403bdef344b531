/*
 * Records the process's activities and its type in one state object, where a single mutex guards
 * both. Beginning an activity stores a token that the caller shares, and ending it removes that
 * same token.
 */
#include "macos/ProcessInfo.h"

#include <algorithm>
#include <mutex>

namespace macos {

namespace {

struct State {
    std::mutex mutex;
    std::vector<ActivityToken> activities;
    ProcessType type = ProcessType::Background;
};

State& state() {
    static State instance;
    return instance;
}

}  // namespace

ActivityToken beginActivity(std::uint64_t options, const std::string& reason) {
    // The token's address is its identity, so two activities with equal options and reason remain
    // separate.
    auto token = std::make_shared<const ProcessActivity>(ProcessActivity{options, reason});
    State& all = state();
    std::lock_guard<std::mutex> lock(all.mutex);
    all.activities.push_back(token);
    return token;
}

void endActivity(const ActivityToken& token) {
    State& all = state();
    std::lock_guard<std::mutex> lock(all.mutex);
    // Compares pointers, not contents; a null or already ended token matches nothing, and the
    // others keep their order.
    all.activities.erase(std::remove(all.activities.begin(), all.activities.end(), token), all.activities.end());
}

std::vector<ProcessActivity> activitiesInProgress() {
    State& all = state();
    std::lock_guard<std::mutex> lock(all.mutex);
    std::vector<ProcessActivity> activities;
    for (const auto& token : all.activities) {
        // Copies the contents, so the result stays valid after the activities end.
        activities.push_back(*token);
    }
    return activities;
}

void transformProcessType(ProcessType type) {
    State& all = state();
    std::lock_guard<std::mutex> lock(all.mutex);
    all.type = type;
}

ProcessType processType() {
    State& all = state();
    std::lock_guard<std::mutex> lock(all.mutex);
    return all.type;
}

void resetProcessInfo() {
    State& all = state();
    std::lock_guard<std::mutex> lock(all.mutex);
    // Tokens still held by callers remain readable, and ending them later does nothing.
    all.activities.clear();
    all.type = ProcessType::Background;
}

}  // namespace macos
