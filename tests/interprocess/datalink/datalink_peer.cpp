// The other process for the data-link tests.
//
//   datalink_peer echo PREFIX NAME
//     Opens its endpoint, prints "ready", then prints every frame it receives
//     as "got FROM ID SYNC TOLISTENER ACK PAYLOAD" and answers it with
//     "echo:" + PAYLOAD, the same id and flags and ack set. Exits on the
//     payload "quit".
//   datalink_peer async PREFIX NAME
//     Runs an asynchronous data link on the process's task scheduler and
//     prints "ready". Each Data command is printed as "got FROM JSON" and
//     answered with a queued Data of "echo:" + JSON; the Data "call-me-back"
//     is answered with a synchronous send of "callback" instead, whose result
//     is printed as "synchronous send: 0|1"; a synchronous request is printed
//     as "sync FROM JSON"; Disconnect is answered with Shutdown and ends the
//     run.
//   datalink_peer hold QUEUE [MS]
//     Takes the queue's internal lock, as a sender does for a moment in the
//     middle of a send, prints "locked" and waits to be killed; given MS, it
//     lets go after that many milliseconds, prints "released" and ends.
//   datalink_peer init PREFIX NAME
//     Opens its endpoint and prints "init 0|1".
//   datalink_peer send PREFIX NAME TO
//     Opens the endpoint NAME, sends one frame to TO and prints "send 0|1".
//   datalink_peer steal QUEUE
//     Opens the queue itself, as any program may try, takes a message out of
//     it if it can and prints "opened 0|1".
//   datalink_peer squat QUEUE
//     Makes a queue of that name that every user may open, before its owner
//     does, and prints "made 0|1".
#include "common/logging/Logger.h"
#include "common/scheduler/TaskScheduler.h"
#include "interprocess/datalink/IAsynchronousDataLink.h"
#include "interprocess/datalink/IDataLink.h"
#include "persistence/Json.h"

#include <boost/interprocess/ipc/message_queue.hpp>
#include <boost/interprocess/mapped_region.hpp>
#include <boost/interprocess/shared_memory_object.hpp>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <variant>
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
        const std::optional<interprocess::Frame> frame = link->receive();
        if (!frame) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        const std::string text(frame->payload.begin(), frame->payload.end());
        std::printf("got %s %lld %d %d %d %s\n", frame->from.c_str(), static_cast<long long>(frame->id), frame->sync,
                    frame->toListener, frame->ack, text.c_str());
        std::fflush(stdout);
        if (text == "quit") {
            link->stop();
            common::Logger::stop();
            return 0;
        }
        const std::string answer = "echo:" + text;
        link->send(frame->from, std::vector<std::uint8_t>(answer.begin(), answer.end()),
                   interprocess::FrameOptions()
                       .withId(frame->id)
                       .synchronous(frame->sync)
                       .forListener(frame->toListener)
                       .acknowledging());
    }
    return 2;
}

class Answering : public interprocess::IAsynchronousDataLinkClient {
public:
    Answering(interprocess::IAsynchronousDataLink& link, common::TaskScheduler& scheduler)
        : _link(link), _scheduler(scheduler) {}

    void onAsynchronousDataLinkMessageReceived(std::string from, bool, interprocess::protocol::Root root) override {
        using namespace interprocess::protocol;
        if (const auto* data = std::get_if<Data>(&root.command)) {
            std::printf("got %s %s\n", from.c_str(), data->json.c_str());
            std::fflush(stdout);
            if (data->json == "call-me-back") {
                const bool answered = _link.synchronousSend(from, text(Root{Data{"callback"}}));
                std::printf("synchronous send: %d\n", answered);
                std::fflush(stdout);
            } else {
                _link.send(from, text(Root{Data{"echo:" + data->json}}));
            }
        } else if (std::holds_alternative<Disconnect>(root.command)) {
            _link.send(from, text(Root{Shutdown{}}), [this](bool) { _scheduler.quit(); });
        }
    }
    void onAsynchronousDataLinkSynchronousMessageReceived(std::string from, bool,
                                                          interprocess::protocol::Root root) override {
        std::printf("sync %s %s\n", from.c_str(), text(root).c_str());
        std::fflush(stdout);
    }

private:
    static std::string text(const interprocess::protocol::Root& root) {
        std::string json;
        persistence::json_serialize(root, json);
        return json;
    }

    interprocess::IAsynchronousDataLink& _link;
    common::TaskScheduler& _scheduler;
};

int asynchronous(const std::string& prefix, const std::string& name) {
    common::Logger::init("DataLinkPeer", common::ILogger::Level::None);
    auto scheduler = common::TaskScheduler::create(10, common::ILogger::create("TaskScheduler"));
    auto link = interprocess::IAsynchronousDataLink::create(interprocess::IDataLink::create(prefix, name),
                                                            scheduler->getTaskQueue("AsynchronousDataLink"));
    Answering client(*link, *scheduler);
    link->subscribe(&client);
    if (!link->init()) {
        std::printf("init failed\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    scheduler->run({});
    link->unsubscribe(&client);
    link.reset();
    common::Logger::stop();
    return 0;
}

int hold(const std::string& queue, int milliseconds) {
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
    if (milliseconds < 0) {
        for (;;) {
            ::pause();
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    header->m_mutex.unlock();
    std::printf("released\n");
    std::fflush(stdout);
    return 0;
}

int initOnce(const std::string& prefix, const std::string& name) {
    common::Logger::init("DataLinkPeer", common::ILogger::Level::None);
    auto link = interprocess::IDataLink::create(prefix, name);
    std::printf("init %d\n", link->init(100, 16384));
    std::fflush(stdout);
    link.reset();
    common::Logger::stop();
    return 0;
}

int sendOnce(const std::string& prefix, const std::string& name, const std::string& to) {
    common::Logger::init("DataLinkPeer", common::ILogger::Level::None);
    auto link = interprocess::IDataLink::create(prefix, name);
    link->init(100, 16384);
    const std::string payload = "one frame";
    std::printf("send %d\n", link->send(to, std::vector<std::uint8_t>(payload.begin(), payload.end()),
                                        interprocess::FrameOptions().withId(1).quiet()));
    std::fflush(stdout);
    link.reset();
    common::Logger::stop();
    return 0;
}

int steal(const std::string& queue) {
    namespace bip = boost::interprocess;
    try {
        bip::message_queue opened(bip::open_only, queue.c_str());
        std::vector<char> buffer(opened.get_max_msg_size());
        bip::message_queue::size_type size = 0;
        unsigned int priority = 0;
        opened.try_receive(buffer.data(), buffer.size(), size, priority);
        std::printf("opened 1\n");
    } catch (const bip::interprocess_exception&) {
        std::printf("opened 0\n");
    }
    std::fflush(stdout);
    return 0;
}

int squat(const std::string& queue) {
    namespace bip = boost::interprocess;
    try {
        bip::permissions everybody;
        everybody.set_unrestricted();
        bip::message_queue made(bip::create_only, queue.c_str(), 100, 16384, everybody);
        std::printf("made 1\n");
    } catch (const bip::interprocess_exception&) {
        std::printf("made 0\n");
    }
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "echo" && argc == 4) {
        return echo(argv[2], argv[3]);
    }
    if (mode == "async" && argc == 4) {
        return asynchronous(argv[2], argv[3]);
    }
    if (mode == "hold" && (argc == 3 || argc == 4)) {
        return hold(argv[2], argc == 4 ? std::stoi(argv[3]) : -1);
    }
    if (mode == "init" && argc == 4) {
        return initOnce(argv[2], argv[3]);
    }
    if (mode == "send" && argc == 5) {
        return sendOnce(argv[2], argv[3], argv[4]);
    }
    if (mode == "steal" && argc == 3) {
        return steal(argv[2]);
    }
    if (mode == "squat" && argc == 3) {
        return squat(argv[2]);
    }
    std::fprintf(stderr, "usage: datalink_peer echo|async|init PREFIX NAME | send PREFIX NAME TO | "
                         "hold QUEUE [MS] | steal|squat QUEUE\n");
    return 64;
}
