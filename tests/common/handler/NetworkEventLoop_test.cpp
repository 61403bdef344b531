/*
 * Runs a real loopback connection through the network layer while the scheduler's time is advanced
 * by hand. The poll task is pushed once and keeps itself queued; each run lets the environment
 * handle finished socket work and due tasks. Nothing is handled between ticks, which lets the test
 * tell work that is merely ready from work that has run.
 */
#include "common/handler/NetworkPollTask.h"
#include "common/handler/RoleServices.h"
#include "common/scheduler/ISteadyClock.h"
#include "network/async/AsyncService.h"
#include "network/environment/EventLoopEnvironment.h"

#include "support/VirtualTimeScheduler.h"

#include <boost/asio/ip/tcp.hpp>

#include <gtest/gtest.h>

#include <thread>

namespace common {
namespace {

using boost::asio::ip::tcp;

// The skeleton's repeating poll task on the scheduler drives the layer's real
// socket completions, and they run on the scheduler's thread.
TEST(NetworkEventLoop, PollTaskRunsNetworkCompletionsOnTheSchedulerThread) {
    auto scheduler = testsupport::VirtualTimeScheduler::create();
    auto queue = scheduler->getTaskQueue("ApplicationHandler");
    std::shared_ptr<extension::EventLoopEnvironment> environment = handler::createNetworkEnvironment();
    ASSERT_NE(environment, nullptr);
    // The lambda holds its own reference, so the environment lives as long as the queued task
    // does.
    queue->push(handler::NetworkPollTask([environment] { handler::pollNetworkEventLoop(environment.get()); },
                                         ISteadyClock::system(), ILogger::create("ApplicationHandler")),
                0, ITaskQueue::TaskPriority::Normal);

    auto service = environment->GetJobService();
    EXPECT_EQ(service, environment->GetJobService());
    // Port 0 lets the system choose a free one, which is read back below for the client.
    tcp::acceptor acceptor(service->GetImplementation(), tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    tcp::socket accepted(service->GetImplementation());
    std::thread::id acceptedOn;
    acceptor.async_accept(accepted, [&](const boost::system::error_code& error) {
        EXPECT_FALSE(error) << error.message();
        acceptedOn = std::this_thread::get_id();
    });
    bool scheduled = false;
    // Already a second overdue when scheduled, yet it must wait for a poll: it has not run before
    // the first tick.
    environment->ScheduleTask(std::chrono::steady_clock::now() - std::chrono::seconds(1), [&] { scheduled = true; });

    const auto port = acceptor.local_endpoint().port();
    // The client has its own context and blocks; the system completes the connect from the listen
    // queue, before the accept handler runs.
    std::thread client([port] {
        boost::asio::io_context context;
        tcp::socket socket(context);
        socket.connect(tcp::endpoint(boost::asio::ip::address_v4::loopback(), port));
    });
    client.join();
    EXPECT_FALSE(scheduled);
    // A default thread id means that the handler has not run. The short real sleep gives the
    // system time, which virtual ticks do not.
    for (int i = 0; i < 1000 && acceptedOn == std::thread::id(); ++i) {
        scheduler->advanceTicks(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(scheduled);
    EXPECT_EQ(acceptedOn, std::this_thread::get_id());
    EXPECT_TRUE(queue->hasTask());
}

}  // namespace
}  // namespace common
