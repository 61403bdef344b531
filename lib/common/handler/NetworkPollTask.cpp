/*
 * Runs the given poll once per call, timed by the injected steady clock, and asks the task queue
 * for another run.
 */
#include "common/handler/NetworkPollTask.h"

namespace common::handler {

namespace {
constexpr auto kSlowPoll = std::chrono::seconds(2);
}  // namespace

NetworkPollTask::NetworkPollTask(std::function<void()> poll, std::shared_ptr<ISteadyClock> clock,
                                 std::shared_ptr<const ILogger> logger)
    : _poll(std::move(poll)), _clock(std::move(clock)), _logger(std::move(logger)) {}

void NetworkPollTask::operator()(bool& reschedule, ITaskQueue::TaskId) const {
    const auto start = _clock->now();
    _poll();
    const auto took = _clock->now() - start;
    if (took >= kSlowPoll) {
        // The cast drops the fraction, so a poll of 2.9 seconds is logged as 2.
        _logger->warning("foundation poll event loop runs more than one second (%d).",
                         static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(took).count()));
    }
    reschedule = true;
}

}  // namespace common::handler
