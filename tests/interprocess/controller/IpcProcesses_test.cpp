// The attended service and its user interface as real processes of one
// installation, on real shared-memory queues and the real clock: connecting
// by role name, messages both ways in order, the user interface killed and
// started again, killed in the middle of a burst, and the recovery after a
// failed send, a full queue and a lock held too long.
#include "support/IpcPeerProcess.h"
#include "support/OtherUser.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"
#include "support/interprocess/QueuePrefix.h"

#include <boost/interprocess/ipc/message_queue.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <csignal>

#include <sys/stat.h>

namespace interprocess {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

using Peer = testsupport::IpcPeerProcess;

std::string holderProgram() { return std::string(QUILLON_BIN_DIR) + "/datalink_peer"; }

// A service and a user interface that reached each other.
struct Pair {
    explicit Pair(const testsupport::QueuePrefix& prefix)
        : service(std::make_unique<Peer>(prefix, "Attended")),
          ui(std::make_unique<Peer>(prefix, "AttendedUi", "Attended")) {
        EXPECT_TRUE(ui->waitFor("connected Attended"));
        EXPECT_TRUE(service->waitFor("connected AttendedUi"));
    }
    std::unique_ptr<Peer> service;
    std::unique_ptr<Peer> ui;
};

// The service runs as root, its user interface as the user at the console:
// they talk both ways, another user's user interface gets nowhere, and when
// another user logs in at the console the old user's user interface is shut
// out and the new user's is let in.
TEST(IpcControllerProcesses, RootServiceTalksOnlyWithTheConsoleUsersUserInterface) {
    if (!testsupport::canRunAsOtherUser()) {
        GTEST_SKIP() << "needs root and setpriv to run programs as other users";
    }
    testsupport::QueuePrefix prefix;
    const int first = testsupport::kOtherUserId;
    const int second = testsupport::kThirdUserId;
    Peer service(prefix, "Attended");
    service.command("console " + std::to_string(first));
    ASSERT_TRUE(service.waitFor("console"));
    // A user interface of that user connects, and a message goes each way.
    const auto talk = [&](Peer& ui, const std::string& whom) {
        ASSERT_TRUE(ui.waitFor("connected Attended"));
        ASSERT_TRUE(service.waitFor("connected AttendedUi"));
        service.command("send AttendedUi to the " + whom);
        ui.command("send Attended from the " + whom);
        ASSERT_TRUE(ui.waitFor("got Attended to the " + whom));
        ASSERT_TRUE(service.waitFor("got AttendedUi from the " + whom));
    };
    auto ui = std::make_unique<Peer>(first, prefix, "AttendedUi", "Attended");
    talk(*ui, "console user");
    if (HasFatalFailure()) {
        return;
    }
    // Another user's takes over neither the user interface's queue nor its
    // place.
    Peer stranger(second, prefix, "AttendedUi", "Attended");
    EXPECT_TRUE(stranger.waitFor("start failed"));
    for (const char* role : {"AttendedUi", "Unattended"}) {
        Peer other(second, prefix, std::string(role) + "-1", "Attended");
        other.readFor(1s);
        EXPECT_TRUE(other.read("connected").empty()) << role;
    }

    service.command("console " + std::to_string(second));
    ASSERT_TRUE(service.waitFor("console"));
    ui->command("send Attended from the former console user");
    auto next = std::make_unique<Peer>(second, prefix, "AttendedUi", "Attended");
    talk(*next, "new console user");
    if (HasFatalFailure()) {
        return;
    }
    ui->readFor(1s);
    EXPECT_EQ(ui->read("got"), (Lines{"got Attended to the console user"}));
    EXPECT_EQ(service.read("got"),
              (Lines{"got AttendedUi from the console user", "got AttendedUi from the new console user"}));
    next->quit();
    ui->quit();
    service.quit();
}

// Before a root role starts, another user puts junk, or a symbolic link to
// a file, at the role's queue name (the installation id is on every role's
// command line): the role starts all the same, with a queue of its own, the
// console user's user interface reaches it, and nothing is written through
// the link.
TEST(IpcControllerProcesses, RootRoleStartsWhateverAnotherUserPutAtItsQueuesName) {
    if (!testsupport::canRunAsOtherUser()) {
        GTEST_SKIP() << "needs root and setpriv to run programs as other users";
    }
    testsupport::TempDir elsewhere;
    const std::string target = elsewhere.write("precious", "what the link leads to");
    const struct {
        const char* name;
        std::string command;
        const char* told;
    } cases[] = {
        {"junk", "printf 'junk, no queue' > ", "belongs to user 65534; creating it anew"},
        {"link", "ln -s " + target + " ", "is a symbolic link of user 65534, no queue; removing it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::QueuePrefix prefix;
        testsupport::Subprocess squatter(
            testsupport::asOtherUser({"/bin/sh", "-c", c.command + prefix.shmPath("Attended") + " && echo done"}));
        ASSERT_EQ(squatter.readLine(10s), std::string("done"));
        squatter.wait(10s);

        Peer service(prefix, "Attended");
        ASSERT_TRUE(service.waitFor("listening Attended"));
        service.command("console " + std::to_string(testsupport::kOtherUserId));
        ASSERT_TRUE(service.waitFor("console"));
        Peer ui(testsupport::kOtherUserId, prefix, "AttendedUi", "Attended");
        ASSERT_TRUE(ui.waitFor("connected Attended"));
        ui.command("send Attended from the user interface");
        EXPECT_TRUE(service.waitFor("got AttendedUi from the user interface"));
        EXPECT_EQ(service.read("log"),
                  (Lines{"log ipc message queue '" + prefix.queueName("Attended") + "' " + c.told}));

        struct stat facts {};
        ASSERT_EQ(::lstat(prefix.shmPath("Attended").c_str(), &facts), 0);
        EXPECT_TRUE(S_ISREG(facts.st_mode));
        EXPECT_EQ(facts.st_uid, 0u);
        EXPECT_EQ(testsupport::readFile(target), "what the link leads to");
        ui.quit();
        service.quit();
    }
}

// A burst of a thousand messages each way at once, more than the queues
// hold: each side gets every message of the other's, once and in order.
TEST(IpcControllerProcesses, BurstsBothWaysArriveCompleteAndInOrder) {
    testsupport::QueuePrefix prefix;
    Pair pair(prefix);
    constexpr int kBurst = 1000;
    pair.service->command("burst AttendedUi " + std::to_string(kBurst) + " s");
    pair.ui->command("burst Attended " + std::to_string(kBurst) + " u");
    const std::string last = std::to_string(kBurst);
    EXPECT_TRUE(pair.ui->waitFor("got Attended s" + last, 60s));
    EXPECT_TRUE(pair.service->waitFor("got AttendedUi u" + last, 60s));
    Lines toUi;
    Lines toService;
    for (int i = 1; i <= kBurst; ++i) {
        toUi.push_back("got Attended s" + std::to_string(i));
        toService.push_back("got AttendedUi u" + std::to_string(i));
    }
    EXPECT_EQ(pair.ui->read("got"), toUi);
    EXPECT_EQ(pair.service->read("got"), toService);
    EXPECT_TRUE(pair.ui->read("log").empty());
    EXPECT_TRUE(pair.service->read("log").empty());
    pair.ui->quit();
    pair.service->quit();
}

// Fills the queue with frames that are no command, as a reader that stopped
// reading leaves it, but for some room.
void fill(const std::string& queue, std::size_t room = 0) {
    namespace bip = boost::interprocess;
    bip::message_queue opened(bip::open_only, queue.c_str());
    const char junk[] = "junk";
    while (opened.try_send(junk, sizeof(junk) - 1, 0)) {
    }
    std::vector<char> buffer(opened.get_max_msg_size());
    bip::message_queue::size_type size = 0;
    unsigned int priority = 0;
    for (std::size_t i = 0; i < room; ++i) {
        opened.try_receive(buffer.data(), buffer.size(), size, priority);
    }
}

// The lines that tell a message lost.
std::size_t lostLines(const Peer& peer) {
    std::size_t count = 0;
    for (const auto& line : peer.read("log message of type ")) {
        count += line.find(" lost: ") != std::string::npos;
    }
    return count;
}

TEST(IpcControllerProcesses, ServiceAndUserInterfaceThroughAKill) {
    testsupport::QueuePrefix prefix;
    Pair pair(prefix);
    Peer& service = *pair.service;
    for (const char* n : {"1", "2", "3"}) {
        service.command(std::string("send AttendedUi s") + n);
        pair.ui->command(std::string("send Attended u") + n);
    }
    ASSERT_TRUE(pair.ui->waitFor("got Attended s3"));
    ASSERT_TRUE(service.waitFor("got AttendedUi u3"));
    EXPECT_EQ(pair.ui->read("got"), (Lines{"got Attended s1", "got Attended s2", "got Attended s3"}));
    EXPECT_EQ(service.read("got"), (Lines{"got AttendedUi u1", "got AttendedUi u2", "got AttendedUi u3"}));
    pair.ui->command("sync Attended blocking");
    ASSERT_TRUE(pair.ui->waitFor("synchronous send: 1"));
    ASSERT_TRUE(service.waitFor("got AttendedUi blocking"));

    const auto killed = Clock::now();
    pair.ui->kill();
    ASSERT_TRUE(service.waitFor("disconnected AttendedUi", 20s));
    // The peer is given up 11 to 13 seconds after its last answered ping
    // (with room for a loaded machine).
    EXPECT_LT(Clock::now() - killed, 15s);
    for (const char* n : {"1", "2", "3"}) {
        service.command(std::string("send AttendedUi m") + n);
    }

    pair.ui = std::make_unique<Peer>(prefix, "AttendedUi", "Attended");
    ASSERT_TRUE(pair.ui->waitFor("got Attended m3"));
    EXPECT_EQ(pair.ui->read("got"), (Lines{"got Attended m1", "got Attended m2", "got Attended m3"}));
    service.command("send AttendedUi last");
    ASSERT_TRUE(pair.ui->waitFor("got Attended last"));

    pair.ui->quit();
    service.quit();
    EXPECT_EQ(service.read("disconnected AttendedUi"), (Lines{"disconnected AttendedUi"}));
}

// How many frames wait in the queue once it holds that many, or after ten
// seconds.
std::size_t waitForFrames(const std::string& queue, std::size_t count) {
    namespace bip = boost::interprocess;
    bip::message_queue opened(bip::open_only, queue.c_str());
    for (const auto deadline = Clock::now() + 10s; opened.get_num_msg() < count && Clock::now() < deadline;) {
        std::this_thread::sleep_for(10ms);
    }
    return opened.get_num_msg();
}

// The user interface freezes after the first part of a burst, with its
// queue nearly full, and is killed while the rest goes to it: a few
// messages fill the queue up to the room kept for the keep-alive, the rest
// waits. Each message of the burst reaches the user interface started
// again, once and in order, or is told lost by the process that knows: the
// new one finds some in its queue, and those the service writes into the
// emptied queue before it hears of the new connection reach no connection
// there. None vanishes.
TEST(IpcControllerProcesses, UserInterfaceKilledInABurstLosesNoMessageUntold) {
    testsupport::QueuePrefix prefix;
    Pair pair(prefix);
    Peer& service = *pair.service;
    service.command("burst AttendedUi 20 a");
    ASSERT_TRUE(pair.ui->waitFor("got Attended a20"));
    pair.ui->signal(SIGSTOP);
    fill(prefix.queueName("AttendedUi"), 30);
    constexpr int kBurst = 150;
    service.command("burst AttendedUi " + std::to_string(kBurst) + " b");
    // Ten frames stay free for the keep-alive.
    ASSERT_EQ(waitForFrames(prefix.queueName("AttendedUi"), 90), 90u);
    pair.ui->kill();
    auto second = std::make_unique<Peer>(prefix, "AttendedUi", "Attended");

    std::set<std::string> got;
    const auto accounted = [&] {
        const Lines lines = second->read("got Attended b");
        got = std::set<std::string>(lines.begin(), lines.end());
        EXPECT_EQ(got.size(), lines.size()) << "a message arrived twice";
        return got.size() + lostLines(*second) + lostLines(service);
    };
    for (const auto deadline = Clock::now() + 30s; Clock::now() < deadline && accounted() < kBurst;) {
        second->readFor(200ms);
        service.readFor(50ms);
    }
    EXPECT_EQ(accounted(), static_cast<std::size_t>(kBurst));
    EXPECT_GT(lostLines(*second), 0u) << "the messages left in the killed one's queue";
    // In the order sent.
    int last = 0;
    for (const auto& line : second->read("got Attended b")) {
        const int n = std::stoi(line.substr(std::string("got Attended b").size()));
        EXPECT_GT(n, last) << line;
        last = n;
    }
    service.command("send AttendedUi after");
    EXPECT_TRUE(second->waitFor("got Attended after"));
    second->quit();
    service.quit();
}

// A failed send drops the connection, and its side says so at once: the
// user interface connects anew and the message that failed, or the next
// one, arrives within two seconds, instead of after the ping time-out. A
// message too large for any frame costs no connection at all.
TEST(IpcControllerProcesses, AfterAFailedSendAFullQueueOrAStuckLockTheNextMessageArrivesWithinTwoSeconds) {
    const struct {
        const char* name;
        std::function<Clock::time_point(Pair&, const testsupport::QueuePrefix&)> fail;
    } cases[] = {
        {"a message too large for a frame",
         [](Pair& pair, const testsupport::QueuePrefix&) {
             pair.service->command("send AttendedUi " + std::string(17000, 'x'));
             pair.service->command("send AttendedUi next");
             return Clock::now();
         }},
        {"the user interface's queue full",
         [](Pair& pair, const testsupport::QueuePrefix& prefix) {
             pair.ui->signal(SIGSTOP);
             fill(prefix.queueName("AttendedUi"));
             // The message waits for room; the ping that does not go in
             // drops the connection.
             pair.service->command("send AttendedUi next");
             EXPECT_TRUE(pair.service->waitFor("log unable to send ping"));
             pair.ui->signal(SIGCONT);
             return Clock::now();
         }},
        {"the user interface's queue locked past the time-out",
         [](Pair& pair, const testsupport::QueuePrefix& prefix) {
             testsupport::Subprocess holder({holderProgram(), "hold", prefix.queueName("AttendedUi"), "1500"});
             EXPECT_EQ(holder.readLine(10s), std::string("locked"));
             pair.service->command("send AttendedUi next");
             EXPECT_EQ(holder.readLine(10s), std::string("released"));
             holder.wait(10s);
             return Clock::now();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::QueuePrefix prefix;
        Pair pair(prefix);
        const auto failed = c.fail(pair, prefix);
        ASSERT_TRUE(pair.ui->waitFor("got Attended next", 10s));
        EXPECT_LT(Clock::now() - failed, 2s);
        pair.ui->quit();
        pair.service->quit();
    }
}

}  // namespace
}  // namespace interprocess
