// The other process for the data-link tests.
//
//   datalink_peer echo PREFIX NAME
//     Opens its endpoint, prints "ready", then prints every frame it receives
//     as "got FROM ID SYNC TOLISTENER ACK PAYLOAD" and answers it with
//     "echo:" + PAYLOAD, the same id and flags and ack set. Exits on the
//     payload "quit".
//   datalink_peer hold QUEUE
//     Takes the queue's internal lock, as a sender does for a moment in the
//     middle of a send, prints "locked" and waits to be killed.
#include "common/logging/Logger.h"
#include "interprocess/datalink/IDataLink.h"

#include <boost/interprocess/ipc/message_queue.hpp>
#include <boost/interprocess/mapped_region.hpp>
#include <boost/interprocess/shared_memory_object.hpp>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

int echo(const std::string& prefix, const std::string& name) {
    common::Logger::init("DataLinkPeer", common::ILogger::Level::None);
    auto link = interprocess::IDataLink::create(prefix, name);
    if (!link->init(100, 16384)) {
        std::printf("init failed\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        std::vector<std::uint8_t> payload;
        std::string from;
        bool sync = false;
        bool toListener = false;
        bool ack = false;
        std::int64_t id = 0;
        if (!link->receive(payload, from, sync, id, toListener, ack, false)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        const std::string text(payload.begin(), payload.end());
        std::printf("got %s %lld %d %d %d %s\n", from.c_str(), static_cast<long long>(id), sync, toListener, ack,
                    text.c_str());
        std::fflush(stdout);
        if (text == "quit") {
            link->stop();
            common::Logger::stop();
            return 0;
        }
        const std::string answer = "echo:" + text;
        link->send(from, std::vector<std::uint8_t>(answer.begin(), answer.end()), sync, id, toListener, true, false);
    }
    return 2;
}

int hold(const std::string& queue) {
    namespace bip = boost::interprocess;
    bip::shared_memory_object memory(bip::open_only, queue.c_str(), bip::read_write);
    bip::mapped_region region(memory, bip::read_write);
    using Header = bip::ipcdetail::mq_hdr_t<bip::offset_ptr<void>>;
    using Segment = bip::ipcdetail::managed_open_or_create_impl<bip::shared_memory_object, 0, true, false>;
    auto* header = reinterpret_cast<Header*>(static_cast<char*>(region.get_address()) +
                                             Segment::ManagedOpenOrCreateUserOffset);
    header->m_mutex.lock();
    std::printf("locked\n");
    std::fflush(stdout);
    for (;;) {
        ::pause();
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "echo" && argc == 4) {
        return echo(argv[2], argv[3]);
    }
    if (mode == "hold" && argc == 3) {
        return hold(argv[2]);
    }
    std::fprintf(stderr, "usage: datalink_peer echo PREFIX NAME | hold QUEUE\n");
    return 64;
}
