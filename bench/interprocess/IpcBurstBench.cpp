// A burst of IPC messages between two processes through the IPC controller,
// from a user interface to its service and back the other way (each side on
// its task scheduler at the roles' tick), timed from the first send until
// the last message reaches the receiver's client, which checks that every
// one came, in order; beside it, the same number of frames of the same size
// through the bare data link, read in a tight loop, in the same run.
//
// Each side is a forked child. The stamps are the monotonic clock, which
// every process of the machine shares.
#include "common/helper/ApplicationType.h"
#include "common/logging/Logger.h"
#include "common/scheduler/TaskScheduler.h"
#include "common/util/Identifiers.h"
#include "interprocess/IIpcController.h"
#include "interprocess/datalink/IDataLink.h"
#include "interprocess/datalink/InstallationQueues.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kMessages = 1000;
constexpr int kRounds = 3;
// The roles' scheduler tick.
constexpr std::int64_t kTickMs = 10;
constexpr std::uint64_t kQueueFrames = 100;
constexpr std::uint64_t kFrameLimit = 16384;

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// An IPC message as the roles send them, about 120 bytes.
std::string message(int n) {
    return R"({"message":{"$":"ChatMessage","text":"a line of chat as a technician types it, number )" +
           std::to_string(n) + R"("}})";
}

void put(int fd, std::int64_t value) { (void)!::write(fd, &value, sizeof(value)); }
// -1 when nothing came within a minute: a burst that never completes.
std::int64_t take(int fd) {
    pollfd readable{fd, POLLIN, 0};
    std::int64_t value = 0;
    if (::poll(&readable, 1, 60000) <= 0) {
        return -1;
    }
    return ::read(fd, &value, sizeof(value)) == sizeof(value) ? value : -1;
}

// Whether the parent has closed its end of the pipe: the process may go.
bool released(int fd) {
    pollfd closed{fd, POLLIN, 0};
    return ::poll(&closed, 1, 0) > 0;
}

enum class Direction { ToService, ToUserInterface };

const char* nameOf(Direction direction) {
    return direction == Direction::ToService ? "user interface to service" : "service to user interface";
}

// The receiving side: checks that the messages come complete and in order,
// and tells the parent the moment the last arrives (-1 when one came out of
// order).
class Counter final : public interprocess::IIpcControllerClient {
public:
    Counter(common::TaskScheduler& scheduler, int resultPipe) : _scheduler(scheduler), _resultPipe(resultPipe) {}
    void onIpcClientMessageReceived(const helper::ApplicationType&, const std::string& payload) override {
        ++_received;
        if (payload != message(_received)) {
            put(_resultPipe, -1);
            _scheduler.quit();
        } else if (_received == kMessages) {
            put(_resultPipe, nowNs());
            _scheduler.quit();
        }
    }

private:
    common::TaskScheduler& _scheduler;
    int _resultPipe;
    int _received = 0;
};

// The sending side: stamps the start and sends the burst at once when the
// connection is up.
class Sender final : public interprocess::IIpcControllerClient {
public:
    Sender(interprocess::IIpcController& controller, helper::ApplicationType to, int resultPipe)
        : _controller(controller), _to(to), _resultPipe(resultPipe) {}
    void onIpcClientConnected(const std::string&) override {
        if (_sent) {
            return;
        }
        _sent = true;
        put(_resultPipe, nowNs());
        for (int i = 1; i <= kMessages; ++i) {
            _controller.send(_to, message(i));
        }
    }

private:
    interprocess::IIpcController& _controller;
    helper::ApplicationType _to;
    int _resultPipe;
    bool _sent = false;
};

struct Side {
    const char* address;
    // The service it connects to; none for the service itself.
    const char* service;
    bool sends;
};

// One process of the pair: the receiver ends once the burst is in, the
// sender once the parent lets it go (closes its end of the release pipe).
void runSide(const std::string& prefix, const Side& side, int resultPipe, int releasePipe) {
    auto scheduler = common::TaskScheduler::create(kTickMs, common::ILogger::create("TaskScheduler"));
    auto controller = interprocess::IIpcController::create(side.address, prefix, *scheduler,
                                                           common::ILogger::create("IpcController"));
    const auto peer = side.service != nullptr ? helper::ApplicationType::Attended : helper::ApplicationType::AttendedUi;
    Counter counter(*scheduler, resultPipe);
    Sender sender(*controller, peer, resultPipe);
    interprocess::IIpcControllerClient& client = side.sends ? static_cast<interprocess::IIpcControllerClient&>(sender)
                                                            : counter;
    controller->subscribe(&client);
    if (!controller->start()) {
        std::fprintf(stderr, "the controller of %s did not start\n", side.address);
        ::_exit(1);
    }
    put(resultPipe, 0);
    if (side.service != nullptr) {
        controller->connectToService(side.service, [](bool connected) {
            if (!connected) {
                std::fprintf(stderr, "the user interface did not connect\n");
                ::_exit(1);
            }
        });
    }
    auto queue = scheduler->getTaskQueue("Bench");
    if (side.sends) {
        queue->push(
            [&](bool& reschedule, common::ITaskQueue::TaskId) {
                reschedule = !released(releasePipe);
                if (!reschedule) {
                    scheduler->quit();
                }
            },
            50);
    }
    scheduler->run({});
    controller->stop();
    controller->unsubscribe(&client);
    queue.reset();
    controller.reset();
}

template <typename Body>
pid_t child(Body body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        common::Logger::init("IpcBurstBench", common::ILogger::Level::None);
        body();
        common::Logger::stop();
        ::_exit(0);
    }
    return pid;
}

// Seconds from the first send until the last message arrived; a negative
// figure when the burst came incomplete or out of order.
double controllerBurst(const std::string& prefix, Direction direction) {
    int service[2];
    int ui[2];
    int release[2];
    if (::pipe(service) != 0 || ::pipe(ui) != 0 || ::pipe(release) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    const bool toService = direction == Direction::ToService;
    const Side serviceSide{"Attended", nullptr, !toService};
    const Side uiSide{"AttendedUi", "Attended", toService};
    const pid_t servicePid = child([&] {
        ::close(service[0]);
        ::close(release[1]);
        runSide(prefix, serviceSide, service[1], release[0]);
    });
    ::close(service[1]);
    if (take(service[0]) != 0) {
        std::exit(1);
    }
    const pid_t uiPid = child([&] {
        ::close(ui[0]);
        ::close(release[1]);
        runSide(prefix, uiSide, ui[1], release[0]);
    });
    ::close(ui[1]);
    ::close(release[0]);
    if (take(ui[0]) != 0) {
        std::exit(1);
    }
    const int senderPipe = toService ? ui[0] : service[0];
    const int receiverPipe = toService ? service[0] : ui[0];
    const std::int64_t start = take(senderPipe);
    const std::int64_t last = take(receiverPipe);
    ::close(release[1]);
    ::waitpid(servicePid, nullptr, 0);
    ::waitpid(uiPid, nullptr, 0);
    ::close(service[0]);
    ::close(ui[0]);
    interprocess::removeInstallationQueues(prefix);
    if (start <= 0 || last <= 0) {
        return -1;
    }
    return static_cast<double>(last - start) / 1e9;
}

// The same frames through the bare link: sent as fast as the queue takes
// them, received in a tight loop.
double dataLinkBurst(const std::string& prefix) {
    int result[2];
    int ready[2];
    if (::pipe(result) != 0 || ::pipe(ready) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    const pid_t receiver = child([&] {
        auto own = interprocess::IDataLink::create(prefix, "BenchRecv");
        own->init(kQueueFrames, kFrameLimit);
        put(ready[1], 0);
        for (int received = 0; received < kMessages;) {
            if (own->receive()) {
                ++received;
            }
        }
        put(result[1], nowNs());
    });
    take(ready[0]);
    std::int64_t start = 0;
    const pid_t sender = child([&] {
        auto own = interprocess::IDataLink::create(prefix, "BenchSender");
        own->init(kQueueFrames, kFrameLimit);
        put(ready[1], nowNs());
        for (int i = 1; i <= kMessages; ++i) {
            const std::string text = message(i);
            const std::vector<std::uint8_t> payload(text.begin(), text.end());
            while (!own->send("BenchRecv", payload, interprocess::FrameOptions().quiet())) {
            }
        }
    });
    start = take(ready[0]);
    const std::int64_t last = take(result[0]);
    ::waitpid(receiver, nullptr, 0);
    ::waitpid(sender, nullptr, 0);
    for (int fd : {result[0], result[1], ready[0], ready[1]}) {
        ::close(fd);
    }
    interprocess::removeInstallationQueues(prefix);
    return static_cast<double>(last - start) / 1e9;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main() {
    const Direction directions[] = {Direction::ToService, Direction::ToUserInterface};
    std::vector<double> controller[2];
    std::vector<double> link;
    bool complete = true;
    for (int round = 0; round < kRounds; ++round) {
        const std::string prefix = "bench" + common::util::generateNanoId(10, common::util::nanoIdAlphabet);
        for (int d = 0; d < 2; ++d) {
            const double seconds = controllerBurst(prefix + "c" + std::to_string(d), directions[d]);
            complete = complete && seconds >= 0;
            controller[d].push_back(seconds);
        }
        link.push_back(dataLinkBurst(prefix + "l"));
    }
    const double raw = median(link);
    std::printf("%d IPC messages of about %zu bytes in a burst between two processes (median of %d runs)\n",
                kMessages, message(kMessages).size(), kRounds);
    std::printf("%-46s %12s %12s %10s\n", "", "until last", "messages/s", "× link");
    for (int d = 0; d < 2; ++d) {
        const double ours = median(controller[d]);
        const std::string label = std::string("IPC controller, ") + nameOf(directions[d]);
        std::printf("%-46s %10.3f s %12.0f %9.1f×\n", label.c_str(), ours, kMessages / ours, ours / raw);
    }
    std::printf("%-46s %10.3f s %12.0f\n", "data link, tight loop (reference)", raw, kMessages / raw);
    std::printf("every burst arrived complete and in order: %s\n", complete ? "yes" : "NO");
    return complete ? 0 : 1;
}
