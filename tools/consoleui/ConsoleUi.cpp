// The user's side of an attended session on a text console, in place of the
// attended user interface: it connects over IPC to the attended service of
// the installation as "AttendedUi", shows the technician's chat lines and
// sends each line typed on its standard input as the user's chat line. It
// ends when the service asks its user interface to quit (exit code 0), or
// when its input ends.
//
//   quillon_console_ui INSTALLATION_ID
//
// Each line it prints is one of:
//   connected to the attended service
//   lost the attended service
//   <technician>: <text>        a chat line of the technician
//   you: <text>                 a line sent as the user's
//   a proxy asks for credentials; this console cannot answer
//   the attended service ends the session
#include "common/helper/ApplicationType.h"
#include "common/logging/Logger.h"
#include "common/scheduler/TaskScheduler.h"
#include "common/util/Identifiers.h"
#include "common/util/Time.h"
#include "interprocess/IIpcController.h"
#include "interprocess/IpcMessage.h"

#include <cstdio>
#include <string>
#include <variant>

#include <poll.h>
#include <unistd.h>

namespace {

namespace ipcmessages = interprocess::ipcmessages;
using helper::ApplicationType;

constexpr std::int64_t kReconnectDelayMs = 1000;
constexpr std::int64_t kInputPollMs = 50;

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

class ConsoleUi final : public interprocess::IIpcControllerClient {
public:
    ConsoleUi(interprocess::IIpcController& controller, common::ITaskScheduler& scheduler)
        : _controller(controller), _scheduler(scheduler), _queue(scheduler.getTaskQueue("ConsoleUi")) {}

    void start() {
        connect();
        _queue->push([this](bool& reschedule, common::ITaskQueue::TaskId) { reschedule = readInput(); },
                     kInputPollMs);
    }

    void onIpcClientConnected(const std::string& address) override {
        if (address == service()) {
            _connected = true;
            say("connected to the attended service");
        }
    }
    void onIpcClientDisconnected(const std::string& address) override {
        if (address == service() && !_quitting) {
            if (_connected) {
                say("lost the attended service");
            }
            _connected = false;
            _queue->push([this](bool&, common::ITaskQueue::TaskId) { connect(); }, kReconnectDelayMs);
        }
    }
    void onIpcClientMessageReceived(const ApplicationType& sender, const std::string& payload) override {
        if (sender != ApplicationType::Attended) {
            return;
        }
        const auto envelope = interprocess::IpcMessage::FromString(payload);
        if (!envelope) {
            return;
        }
        if (const auto* chat = std::get_if<ipcmessages::ChatMessage>(&envelope->message)) {
            show(*chat);
        } else if (std::holds_alternative<ipcmessages::ProxyPasswordRequest>(envelope->message)) {
            say("a proxy asks for credentials; this console cannot answer");
        } else if (std::holds_alternative<ipcmessages::QuitRequest>(envelope->message)) {
            say("the attended service ends the session");
            quit();
        }
    }

private:
    static std::string service() { return helper::ToString(ApplicationType::Attended); }

    void connect() {
        if (_quitting) {
            return;
        }
        _controller.connectToService(service(), [this](bool connected) {
            if (!connected && !_quitting) {
                _queue->push([this](bool&, common::ITaskQueue::TaskId) { connect(); }, kReconnectDelayMs);
            }
        });
    }

    // The technician's lines; the diagnostics commands are not the user's
    // business, and the user's own lines were shown when sent.
    static void show(const ipcmessages::ChatMessage& chat) {
        const std::string& text = chat.message.value;
        if (chat.ownMessage || text.rfind("/diag ", 0) == 0) {
            return;
        }
        say((chat.sender.empty() ? std::string("technician") : chat.sender) + ": " + text);
    }

    void sendLine(const std::string& text) {
        ipcmessages::ChatMessage chat;
        chat.time = common::util::getCurrentTimeInMSecs();
        chat.messageId = common::util::generateGuid();
        chat.message.value = text;
        chat.ownMessage = true;
        _controller.send(ApplicationType::Attended, interprocess::IpcMessage::ToString(chat));
        say("you: " + text);
    }

    // Takes the whole lines typed so far, without waiting; false once the
    // input has ended.
    bool readInput() {
        pollfd readable{STDIN_FILENO, POLLIN, 0};
        while (!_quitting && ::poll(&readable, 1, 0) > 0) {
            char buffer[4096];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof(buffer));
            if (n <= 0) {
                quit();
                return false;
            }
            _buffered.append(buffer, static_cast<std::size_t>(n));
            for (auto end = _buffered.find('\n'); end != std::string::npos; end = _buffered.find('\n')) {
                const std::string line = _buffered.substr(0, end);
                _buffered.erase(0, end + 1);
                if (!line.empty()) {
                    sendLine(line);
                }
            }
        }
        return !_quitting;
    }

    void quit() {
        _quitting = true;
        _scheduler.quit();
    }

    interprocess::IIpcController& _controller;
    common::ITaskScheduler& _scheduler;
    std::unique_ptr<common::ITaskQueue> _queue;
    std::string _buffered;
    bool _quitting = false;
    bool _connected = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quillon_console_ui INSTALLATION_ID\n");
        return 64;
    }
    common::Logger::init("ConsoleUi", common::ILogger::Level::None);
    auto scheduler = common::TaskScheduler::create(10, common::ILogger::create("TaskScheduler"));
    auto controller = interprocess::IIpcController::create(helper::ToString(ApplicationType::AttendedUi), argv[1],
                                                           *scheduler, common::ILogger::create("IpcController"));
    int exitCode = 0;
    {
        ConsoleUi console(*controller, *scheduler);
        controller->subscribe(&console);
        if (!controller->start()) {
            std::fprintf(stderr, "quillon_console_ui: cannot listen for the attended service\n");
            exitCode = 1;
        } else {
            console.start();
            scheduler->run({});
        }
        controller->unsubscribe(&console);
        controller->stop();
    }
    controller.reset();
    common::Logger::stop();
    return exitCode;
}
