#pragma once

#include "interprocess/datalink/IAsynchronousDataLink.h"
#include "interprocess/datalink/IDataLink.h"
#include "support/VirtualTimeScheduler.h"
#include "support/interprocess/InMemoryMessageQueues.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// The processes of one installation inside one test, on virtual time: one
// scheduler ticking every millisecond (so that tasks of many queues still run
// when they fall due), its clock, and message queues in this process's
// memory under the prefix "p".
struct VirtualTimeIpc {
    static constexpr const char* kPrefix = "p";

    // An asynchronous data link of that address on the scheduler, started.
    std::shared_ptr<interprocess::IAsynchronousDataLink> link(const std::string& address) const {
        auto link =
            interprocess::IAsynchronousDataLink::create(interprocess::IDataLink::create(kPrefix, address, queues),
                                                        scheduler->getTaskQueue("AsynchronousDataLink"), clock);
        link->init();
        return link;
    }

    // A bare endpoint with which a test plays a peer by hand.
    std::unique_ptr<interprocess::IDataLink> rawPeer(const std::string& address) const {
        auto peer = interprocess::IDataLink::create(kPrefix, address, queues);
        peer->init(100, 16384);
        return peer;
    }

    void advance(std::chrono::milliseconds duration) const { scheduler->advance(duration); }

    std::shared_ptr<VirtualTimeScheduler> scheduler = VirtualTimeScheduler::create(1);
    // The scheduler's own clock, shared without ownership: it outlives its users.
    std::shared_ptr<common::ISteadyClock> clock{std::shared_ptr<void>(), &scheduler->manualClock()};
    std::shared_ptr<InMemoryMessageQueues> queues = std::make_shared<InMemoryMessageQueues>();
};

}  // namespace testsupport
