// A burst of IPC messages between two processes through the IPC controller
// (a user interface sending to its service, each side on its task scheduler
// at the roles' tick), timed from the first send until the last message
// reaches the service's client; beside it, the same number of frames of the
// same size through the bare data link, read in a tight loop, in the same
// run.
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
std::int64_t take(int fd) {
    std::int64_t value = 0;
    return ::read(fd, &value, sizeof(value)) == sizeof(value) ? value : -1;
}

// Whether the parent has closed its end of the pipe: the process may go.
bool released(int fd) {
    pollfd closed{fd, POLLIN, 0};
    return ::poll(&closed, 1, 0) > 0;
}

class Counter final : public interprocess::IIpcControllerClient {
public:
    Counter(common::TaskScheduler& scheduler, int resultPipe) : _scheduler(scheduler), _resultPipe(resultPipe) {}
    void onIpcClientMessageReceived(const helper::ApplicationType&, const std::string&) override {
        if (++_received == kMessages) {
            put(_resultPipe, nowNs());
            _scheduler.quit();
        }
    }

private:
    common::TaskScheduler& _scheduler;
    int _resultPipe;
    int _received = 0;
};

// The service: listens, tells the parent it does, and the moment the last
// message arrives.
void serviceSide(const std::string& prefix, int resultPipe) {
    auto scheduler = common::TaskScheduler::create(kTickMs, common::ILogger::create("TaskScheduler"));
    auto controller = interprocess::IIpcController::create("Attended", prefix, *scheduler,
                                                           common::ILogger::create("IpcController"));
    Counter counter(*scheduler, resultPipe);
    controller->subscribe(&counter);
    if (!controller->start()) {
        std::fprintf(stderr, "the service's controller did not start\n");
        ::_exit(1);
    }
    put(resultPipe, 0);
    scheduler->run({});
    controller->unsubscribe(&counter);
    controller.reset();
}

// The user interface: connects, stamps the start and sends the burst at
// once, then runs until the parent lets it go.
void userInterfaceSide(const std::string& prefix, int resultPipe, int releasePipe) {
    auto scheduler = common::TaskScheduler::create(kTickMs, common::ILogger::create("TaskScheduler"));
    auto controller = interprocess::IIpcController::create("AttendedUi", prefix, *scheduler,
                                                           common::ILogger::create("IpcController"));
    if (!controller->start()) {
        std::fprintf(stderr, "the user interface's controller did not start\n");
        ::_exit(1);
    }
    auto queue = scheduler->getTaskQueue("Bench");
    controller->connectToService("Attended", [&](bool connected) {
        if (!connected) {
            std::fprintf(stderr, "the user interface did not connect\n");
            ::_exit(1);
        }
        put(resultPipe, nowNs());
        for (int i = 1; i <= kMessages; ++i) {
            controller->send(helper::ApplicationType::Attended, message(i));
        }
    });
    queue->push(
        [&](bool& reschedule, common::ITaskQueue::TaskId) {
            reschedule = !released(releasePipe);
            if (!reschedule) {
                controller->stop();
                scheduler->quit();
            }
        },
        50);
    scheduler->run({});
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

// Seconds from the first send until the last message arrived.
double controllerBurst(const std::string& prefix) {
    int service[2];
    int ui[2];
    int release[2];
    if (::pipe(service) != 0 || ::pipe(ui) != 0 || ::pipe(release) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    const pid_t servicePid = child([&] {
        ::close(service[0]);
        serviceSide(prefix, service[1]);
    });
    ::close(service[1]);
    if (take(service[0]) != 0) {
        std::exit(1);
    }
    const pid_t uiPid = child([&] {
        ::close(ui[0]);
        ::close(release[1]);
        userInterfaceSide(prefix, ui[1], release[0]);
    });
    ::close(ui[1]);
    ::close(release[0]);
    const std::int64_t start = take(ui[0]);
    const std::int64_t last = take(service[0]);
    ::close(release[1]);
    ::waitpid(servicePid, nullptr, 0);
    ::waitpid(uiPid, nullptr, 0);
    ::close(service[0]);
    ::close(ui[0]);
    interprocess::removeInstallationQueues(prefix);
    if (start < 0 || last < 0) {
        std::fprintf(stderr, "a side ended before the burst was over\n");
        std::exit(1);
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
    std::vector<double> controller;
    std::vector<double> link;
    for (int round = 0; round < kRounds; ++round) {
        const std::string prefix = "bench" + common::util::generateNanoId(10, common::util::nanoIdAlphabet);
        controller.push_back(controllerBurst(prefix + "c"));
        link.push_back(dataLinkBurst(prefix + "l"));
    }
    const double ours = median(controller);
    const double raw = median(link);
    std::printf("%d IPC messages of about %zu bytes in a burst between two processes (median of %d runs)\n",
                kMessages, message(kMessages).size(), kRounds);
    std::printf("%-42s %12s %12s\n", "", "until last", "messages/s");
    std::printf("%-42s %10.3f s %12.0f\n", "IPC controller (user interface to service)", ours, kMessages / ours);
    std::printf("%-42s %10.3f s %12.0f\n", "data link, tight loop (reference)", raw, kMessages / raw);
    return 0;
}
