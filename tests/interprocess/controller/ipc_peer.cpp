// A process with one IPC controller, driven through its standard input, for
// the tests between real processes.
//
//   ipc_peer PREFIX ADDRESS [SERVICE]
//     Starts the controller of ADDRESS with the queue prefix PREFIX and, given
//     SERVICE, connects to it, and again a tenth of a second after it is lost
//     or a try failed, as a user interface does. Prints what its client
//     hears, one line each:
//       listening ADDRESS | connect 0|1 | connected PEER | disconnected PEER |
//       got ROLE PAYLOAD
//     and every warning and error of its log as "log MESSAGE".
//     Reads commands, one a line:
//       send ROLE PAYLOAD    sends (ROLE by its name)
//       burst ROLE N TAG     sends TAG1 ... TAGN at once
//       sync ROLE PAYLOAD    sends synchronously; prints "synchronous send: 0|1"
//       console UID|-        the user at the console is now UID (or nobody),
//                            as a root role's process manager finds it;
//                            prints "console"
//       quit                 prints "bye" and ends (so does the end of input)
#include "common/logging/ILoggerSink.h"
#include "common/logging/Logger.h"
#include "common/scheduler/TaskScheduler.h"
#include "interprocess/RoleAddress.h"
#include "interprocess/IIpcController.h"
#include "interprocess/datalink/QueueSharing.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <poll.h>
#include <unistd.h>

namespace {

constexpr std::int64_t kReconnectDelayMs = 100;

// Lines come from the main thread and the logger's writer thread.
std::mutex sayMutex;

void say(const std::string& line) {
    std::lock_guard<std::mutex> lock(sayMutex);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

class PrintingSink final : public common::ILoggerSink {
public:
    PrintingSink() : ILoggerSink("Printing") {}

    void write(const Record& record, std::uint64_t) override {
        if (record._level >= common::ILogger::Level::Warning) {
            say("log " + record._message);
        }
    }
    void writeNewLine() override {}
};

class Printer : public interprocess::IIpcControllerClient {
public:
    Printer(interprocess::IIpcController& controller, std::string service, common::ITaskQueue& queue)
        : _controller(controller), _service(std::move(service)), _queue(queue) {}

    void onIpcClientListening(const std::string& address) override { say("listening " + address); }
    void onIpcClientConnected(const std::string& address) override { say("connected " + address); }
    void onIpcClientDisconnected(const std::string& address) override {
        say("disconnected " + address);
        if (address == _service) {
            reconnect();
        }
    }
    void onIpcClientMessageReceived(const helper::ApplicationType& sender, const std::string& payload) override {
        say(std::string("got ") + helper::ToString(sender) + " " + payload);
    }

    void connect() {
        _controller.connectToService(_service, [](bool ok) { say(std::string("connect ") + (ok ? "1" : "0")); });
    }

private:
    void reconnect() {
        _queue.push([this](bool&, common::ITaskQueue::TaskId) { connect(); }, kReconnectDelayMs);
    }

public:

private:
    interprocess::IIpcController& _controller;
    std::string _service;
    common::ITaskQueue& _queue;
};

// Takes whole lines from the standard input without waiting for them.
class Commands {
public:
    Commands(interprocess::IIpcController& controller, common::TaskScheduler& scheduler)
        : _controller(controller), _scheduler(scheduler) {}

    // False once the input has ended or asked to quit.
    bool poll() {
        pollfd readable{STDIN_FILENO, POLLIN, 0};
        while (::poll(&readable, 1, 0) > 0) {
            char buffer[4096];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof(buffer));
            if (n <= 0) {
                return quit();
            }
            _buffered.append(buffer, static_cast<std::size_t>(n));
            for (auto end = _buffered.find('\n'); end != std::string::npos; end = _buffered.find('\n')) {
                const std::string line = _buffered.substr(0, end);
                _buffered.erase(0, end + 1);
                if (!run(line)) {
                    return quit();
                }
            }
        }
        return true;
    }

private:
    bool run(const std::string& line) {
        if (line == "quit") {
            return false;
        }
        if (line.rfind("console ", 0) == 0) {
            const std::string user = line.substr(std::string("console ").size());
            interprocess::QueueSharing::process().setConsoleUser(
                user == "-" ? std::nullopt : std::optional<std::uint32_t>(std::stoul(user)));
            say("console");
            return true;
        }
        const auto roleStart = line.find(' ');
        const auto payloadStart = line.find(' ', roleStart + 1);
        if (roleStart == std::string::npos || payloadStart == std::string::npos) {
            return true;
        }
        const std::string verb = line.substr(0, roleStart);
        const auto role = interprocess::roleOfAddress(line.substr(roleStart + 1, payloadStart - roleStart - 1));
        const std::string payload = line.substr(payloadStart + 1);
        if (verb == "send") {
            _controller.send(role, payload);
        } else if (verb == "burst") {
            const auto space = payload.find(' ');
            const int count = std::stoi(payload.substr(0, space));
            const std::string tag = space == std::string::npos ? "" : payload.substr(space + 1);
            for (int i = 1; i <= count; ++i) {
                _controller.send(role, tag + std::to_string(i));
            }
        } else if (verb == "sync") {
            say(std::string("synchronous send: ") + (_controller.synchronousSend(role, payload) ? "1" : "0"));
        }
        return true;
    }

    bool quit() {
        say("bye");
        _controller.stop();
        _scheduler.quit();
        return false;
    }

    interprocess::IIpcController& _controller;
    common::TaskScheduler& _scheduler;
    std::string _buffered;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: ipc_peer PREFIX ADDRESS [SERVICE]\n");
        return 64;
    }
    common::Logger::init("IpcPeer", common::ILogger::Level::Warning);
    common::Logger::addSink(std::make_shared<PrintingSink>(), true, true);
    auto scheduler = common::TaskScheduler::create(10, common::ILogger::create("TaskScheduler"));
    auto controller =
        interprocess::IIpcController::create(argv[2], argv[1], *scheduler, common::ILogger::create("IpcController"));
    auto input = scheduler->getTaskQueue("Commands");
    Printer printer(*controller, argc == 4 ? argv[3] : "", *input);
    controller->subscribe(&printer);
    if (!controller->start()) {
        say("start failed");
        return 1;
    }
    if (argc == 4) {
        printer.connect();
    }
    Commands commands(*controller, *scheduler);
    input->push([&commands](bool& reschedule, common::ITaskQueue::TaskId) { reschedule = commands.poll(); }, 50);
    scheduler->run({});
    controller->unsubscribe(&printer);
    input.reset();
    controller.reset();
    common::Logger::stop();
    return 0;
}
