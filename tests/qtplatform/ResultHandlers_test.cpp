/*
 * Checks that results posted from one thread reach their handlers as tasks of a queue. A real
 * thread does the posting and virtual time runs the queue, so the list of calls shows exactly what
 * ran, in which order and when.
 */
#include "qtplatform/ResultHandlers.h"

#include "support/VirtualTimeScheduler.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Handlers {
    std::function<void(int, std::string)> finished;
    std::function<void(bool)> other;
};

TEST(ResultHandlers, ResultsRunAsTasksInOrderAndNotAfterAReset) {
    auto scheduler = testsupport::VirtualTimeScheduler::create();
    auto queue = scheduler->getTaskQueue("Results");
    ResultHandlers<Handlers> results;
    std::vector<std::string> calls;
    results.set(&Handlers::finished,
                [&calls](int code, std::string text) { calls.push_back(std::to_string(code) + " " + text); });

    // Posted from another thread, as the Qt thread does.
    std::thread([&] {
        results.post(*queue, &Handlers::finished, 1, std::string("first"));
        results.post(*queue, &Handlers::finished, 2, std::string("second"));
        results.post(*queue, &Handlers::other, true);  // not set: nothing
    }).join();
    // The join has returned, so the posting is over; the list is still empty because nothing runs
    // before the scheduler advances.
    EXPECT_TRUE(calls.empty());
    scheduler->advanceTicks(5);
    EXPECT_EQ(calls, (std::vector<std::string>{"1 first", "2 second"}));

    // Posted before the reset, due only after a new handler is set: the count staying at 2 shows
    // that neither handler gets it.
    results.post(*queue, &Handlers::finished, 3, std::string("late"));
    results.reset();
    results.set(&Handlers::finished, [&calls](int, std::string) { calls.push_back("new handler"); });
    scheduler->advanceTicks(5);
    EXPECT_EQ(calls.size(), 2u);
    queue->finish();
}

}  // namespace
