/*
 * Checks the service that runs scheduled functions at or after their expiry, either when somebody
 * polls it or on a thread of its own. Schedule just queues a function; Poll or the thread runs it
 * later. Terminate drops what is still queued and then runs the termination callback, after which
 * the service does nothing until Initialize gives it a new loop. Most tests poll by hand, and the
 * last two use the service's thread and pass results back through promises.
 */
#include "network/async/AsyncService.h"

#include "common/core/ThreadName.h"
#include "network/async/EventLoopAsyncService.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace network {
namespace {

using Clock = std::chrono::steady_clock;

// Records its own destruction, to show when a captured object is released.
struct Witness {
    // Keeps a reference, so the event list must outlive the witness and whatever function holds
    // it.
    explicit Witness(std::vector<std::string>& events) : events(events) {}
    ~Witness() { events.push_back("released"); }
    std::vector<std::string>& events;
};

TEST(AsyncService, ScheduledFunctionsRunOnceInExpiryOrderAtAPollNeverInsideSchedule) {
    extension::EventLoopAsyncService service;
    std::vector<std::string> ran;
    const auto now = Clock::now();
    // The functions are queued in an order other than that of their expiries, so running them in
    // queueing order would fail the last check. The one already past shows that even a due
    // function waits for a poll.
    service.Schedule(now + std::chrono::milliseconds(300), [&] { ran.push_back("later"); });
    service.Schedule(now - std::chrono::seconds(1), [&] { ran.push_back("past"); });
    service.Schedule(now + std::chrono::milliseconds(200), [&] { ran.push_back("sooner"); });
    EXPECT_TRUE(ran.empty());

    service.Poll();
    // A loaded machine may reach this poll after the next expiry.
    if (Clock::now() < now + std::chrono::milliseconds(200)) {
        EXPECT_EQ(ran, std::vector<std::string>{"past"});
    }
    // 350 ms lies past the latest expiry of 300 ms, so both remaining functions are due. The
    // second poll then shows that a function which has run is not run again.
    std::this_thread::sleep_until(now + std::chrono::milliseconds(350));
    service.Poll();
    service.Poll();
    EXPECT_EQ(ran, (std::vector<std::string>{"past", "sooner", "later"}));
}

TEST(AsyncService, PollingAnIdleServiceNeverStopsIt) {
    extension::EventLoopAsyncService service;
    // A loop that stopped on running out of work would pass these polls quietly and then never run
    // the function scheduled after them.
    for (int i = 0; i < 100; ++i) {
        service.Poll();
    }
    bool ran = false;
    service.Schedule(Clock::now(), [&] { ran = true; });
    service.Poll();
    EXPECT_TRUE(ran);
}

TEST(AsyncService, TerminateDropsPendingFunctionsThenRunsTheCallbackOnce) {
    std::vector<std::string> events;
    {
        // Started manually, the service has no thread here, so neither function can run before
        // Terminate unless the test polls.
        AsyncService service(AsyncService::StartManually, "Test", [&] { events.push_back("terminated"); });
        auto witness = std::make_shared<Witness>(events);
        service.Schedule(Clock::now() + std::chrono::hours(1), [witness] { witness->events.push_back("ran"); });
        service.Schedule(Clock::now(), [witness] { witness->events.push_back("ran"); });
        // From here the two queued functions are the witness's only owners, so "released" appears
        // once, when the second of them is dropped.
        witness.reset();
        service.Terminate();
        // Even the function that was already due is dropped, not run, and its captured objects are
        // gone before the callback runs.
        EXPECT_EQ(events, (std::vector<std::string>{"released", "terminated"}));
        EXPECT_FALSE(service.HasExecutor());

        // After termination a second Terminate, a poll and a new function have no effect, while
        // asking for the implementation throws. The check after the scope shows that the
        // destructor does not run the callback again either.
        service.Terminate();
        service.Poll();
        service.Schedule(Clock::now(), [&] { events.push_back("ran after terminate"); });
        EXPECT_THROW(service.GetImplementation(), std::logic_error);
    }
    EXPECT_EQ(events, (std::vector<std::string>{"released", "terminated"}));
}

TEST(AsyncService, InitializeGivesANewLoopOnlyAfterTerminate) {
    std::vector<std::string> events;
    AsyncService service(AsyncService::StartManually, "Test", [&] { events.push_back("first"); });
    // The service already has a loop, so this call changes nothing and its callback is not taken
    // over, not even in place of the first.
    service.Initialize([&] { events.push_back("ignored"); });
    service.Terminate();
    EXPECT_EQ(events, std::vector<std::string>{"first"});

    service.Initialize([&] { events.push_back("second"); });
    bool ran = false;
    service.Schedule(Clock::now(), [&] { ran = true; });
    service.Poll();
    EXPECT_TRUE(ran);
    service.Terminate();
    EXPECT_EQ(events, (std::vector<std::string>{"first", "second"}));
}

TEST(AsyncService, AnExceptionFromAHandlerLeavesThePollAndTheRestStayQueued) {
    extension::EventLoopAsyncService service;
    bool second = false;
    // The earlier expiry makes the throwing function run first, so the other is still queued when
    // the exception leaves Poll. The next poll picks it up, which shows that the loop stays
    // usable.
    service.Schedule(Clock::now() - std::chrono::seconds(2), [] { throw std::runtime_error("handler failed"); });
    service.Schedule(Clock::now() - std::chrono::seconds(1), [&] { second = true; });
    EXPECT_THROW(service.Poll(), std::runtime_error);
    service.Poll();
    EXPECT_TRUE(second);
}

TEST(AsyncService, OwnThreadRunsHandlersUnderTheServiceName) {
    std::promise<std::string> name;
    AsyncService service(AsyncService::StartImmediately, "NetWorker", {});
    EXPECT_TRUE(service.HasThread());
    service.Schedule(Clock::now(), [&] { name.set_value(core::detail::thread_name); });
    auto future = name.get_future();
    // The wait has a limit, so a thread that never runs the function fails the test instead of
    // hanging it.
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(future.get(), "NetWorker");
    service.Terminate();
    EXPECT_FALSE(service.HasThread());
}

TEST(AsyncService, TerminatedFromItsOwnThreadItFinishesThereAfterTheHandler) {
    std::promise<std::thread::id> terminatedOn;
    // These plain variables are written on the service's thread. The test reads them after the
    // future is ready, and setting the promise as the last step makes the earlier writes visible.
    std::thread::id handlerThread;
    bool handlerReturned = false;
    bool callbackAfterHandler = false;
    auto service = std::make_unique<AsyncService>(AsyncService::StartImmediately, "SelfStop", [&] {
        callbackAfterHandler = handlerReturned;
        terminatedOn.set_value(std::this_thread::get_id());
    });
    AsyncService* raw = service.get();
    service->Schedule(Clock::now(), [&, raw] {
        handlerThread = std::this_thread::get_id();
        // A thread cannot join itself, so Terminate gives up the thread here and returns, and the
        // callback waits until this handler is done. Were it run inside Terminate, handlerReturned
        // would still be false when the callback reads it.
        raw->Terminate();
        EXPECT_FALSE(raw->HasThread());
        handlerReturned = true;
    });
    auto future = terminatedOn.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(future.get(), handlerThread);
    EXPECT_NE(handlerThread, std::this_thread::get_id());
    EXPECT_TRUE(callbackAfterHandler);
    service.reset();
}

}  // namespace
}  // namespace network
