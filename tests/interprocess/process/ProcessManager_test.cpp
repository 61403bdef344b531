// The process manager on virtual time: the console-user watch, its actors
// and the routing of IPC peers to them, with the test launcher's real
// children; then once on the real clock, with a child that connects over
// IPC and is killed from outside.
#include "interprocess/process/IProcessManager.h"

#include "common/events/IEventBus.h"
#include "common/logging/ILogger.h"
#include "common/params/CommandLineParams.h"
#include "common/scheduler/TaskScheduler.h"
#include "interprocess/IIpcController.h"
#include "interprocess/datalink/IDataLink.h"
#include "support/LogCount.h"
#include "support/RecordingIpcController.h"
#include "support/RecordingSink.h"
#include "support/VirtualTimeScheduler.h"
#include "support/interprocess/InMemoryMessageQueues.h"
#include "support/interprocess/QueuePrefix.h"
#include "support/interprocess/SpawningLauncher.h"
#include "support/macos/FakeConsoleUser.h"
#include "support/macos/ScopedInstall.h"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>

#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

namespace interprocess {
namespace {

using namespace std::chrono_literals;
using helper::ApplicationType;
using Level = common::ILogger::Level;
using RunAs = IProcessManager::RunAs;
using UserType = IProcessManager::UserType;
using Events = std::vector<std::string>;

// Drives a process manager through its public interface and checks what comes out: the launcher's
// calls, the client's events, the event bus, the log and the queues. A test feeds in a console
// user and the names of peers, then advances the scheduler, since timed rounds and the actors'
// work happen only there. The order is start first, an advance after each input, and log counts
// last, because counting ends the capture. The manager and the test share one fake console user
// and one launcher. The last test replaces virtual time with the real clock and announced peers
// with a child that really connects.
class RecordingClient : public IProcessManagerClient {
public:
    void onProcessRunning(const ApplicationType& role, const std::string& address) const override {
        events.push_back(std::string("running ") + helper::ToString(role) + " " + address);
    }
    void onProcessTerminated(const ApplicationType& role) const override {
        events.push_back(std::string("terminated ") + helper::ToString(role));
    }

    // Mutable because the client interface's callbacks are const, yet each has to append here.
    mutable Events events;
};

class ProcessManagerTest : public testing::Test {
protected:
    // The IPC controller tells its clients of a peer.
    void connected(const std::string& address) {
        ipc.notifyClients(&IIpcControllerClient::onIpcClientConnected, address);
    }
    void disconnected(const std::string& address) {
        ipc.notifyClients(&IIpcControllerClient::onIpcClientDisconnected, address);
    }

    ProcessManagerTest() {
        // The manager member already exists when this body runs, but no test has started it yet,
        // so 501 is the session that start finds and later changes are measured against.
        console->set(501);
        // A child that lasts far longer than a test: what the tests see then comes from peers,
        // changes of user and stops, not from a child that ended by itself.
        launcher->setProgram(ApplicationType::Attended, {"/bin/sleep", "60"});
        launcher->setProgram(ApplicationType::AttendedUi, {"/bin/sleep", "60"});
        manager->subscribe(&client);
    }

    // Stops the capture before it counts, so call it after the last step whose log lines matter.
    // Further counts in the same test read the sink directly.
    std::size_t logged(Level level, const std::string& message) {
        capture.stop();
        return testsupport::countLogged(capture.sink(), level, message);
    }

    testsupport::LogCapture capture;
    std::shared_ptr<testsupport::FakeConsoleUser> console = std::make_shared<testsupport::FakeConsoleUser>();
    // Members are built in the order of declaration: the fake has to be installed before the
    // manager is created below. On the way out the manager goes before the launcher, the IPC
    // controller and the scheduler that it was given.
    testsupport::ScopedInstall<macos::IConsoleUser> installed{console};
    std::shared_ptr<testsupport::VirtualTimeScheduler> scheduler = testsupport::VirtualTimeScheduler::create(1);
    common::CommandLineParams params{std::vector<std::string>{}};
    testsupport::RecordingIpcController ipc;
    std::shared_ptr<testsupport::SpawningLauncher> launcher = std::make_shared<testsupport::SpawningLauncher>();
    std::unique_ptr<IProcessManager> manager = IProcessManager::create(ipc, params, *scheduler, launcher);
    RecordingClient client;
};

// As the services run it: nothing to supervise, only the console user to watch.
TEST_F(ProcessManagerTest, ChangeOfConsoleUserIsExactlyOneSessionChange) {
    // The handler writes to this list by reference, so the list is declared before the
    // subscription and outlives it.
    std::vector<common::events::LogonSessionChangeType> changes;
    auto subscription = common::events::IEventBus::instance().subscribe<common::events::LogonSessionChangeEvent>(
        [&](const std::shared_ptr<common::events::LogonSessionChangeEvent>& event) {
            changes.push_back(event->change());
        });
    ASSERT_TRUE(manager->start({}));
    // Stopping at 3.5 s keeps the change of user away from the whole seconds. The next 1000 ms run
    // from 3.5 s to 4.5 s and hold one round of the watch, at 4 s.
    scheduler->advance(3500ms);
    EXPECT_TRUE(changes.empty());
    console->set(502);
    scheduler->advance(1000ms);
    EXPECT_EQ(
        changes,
        (std::vector<common::events::LogonSessionChangeType>{common::events::LogonSessionChangeType::ChangeSession}));
    // Three more rounds with 502 still at the console: the new user must have become the one to
    // compare with, or each round would report the change again.
    scheduler->advance(3000ms);
    EXPECT_EQ(changes.size(), 1u);
    // After 7.5 s in all, at least eight reads show that the watch goes on polling after a change.
    EXPECT_GE(console->reads(), 8);
    EXPECT_EQ(logged(Level::Info, "Active session id changed. Restart application to session '502' (old: '501')"), 1u);
    EXPECT_EQ(testsupport::countLogged(capture.sink(), Level::Debug, "Starting sessionId: 501"), 1u);
    EXPECT_EQ(testsupport::countLogged(capture.sink(), Level::Info, "Process manager running"), 1u);
}

// A root role's own queues let in the console user's processes, and only
// theirs: after a change the old user is shut out and the new one let in,
// and the old user's queues of the installation go, so that the new user's
// user interface can make its own under the same name.
TEST_F(ProcessManagerTest, QueuesOfARootRoleFollowTheConsoleUser) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only a root role shares its queues";
    }
    auto queues = std::make_shared<testsupport::InMemoryMessageQueues>();
    // Prefix and name are joined with an underscore, so this link's own queue is "p_Attended", the
    // name asked about below.
    auto attended = IDataLink::create("p", "Attended", queues);
    ASSERT_TRUE(attended->init(100, 16384));
    // Two queues left by user 501, alike but for the prefix: "p" is the installation under test,
    // "q" a different one.
    queues->squat("p_AttendedUi", 501);
    queues->squat("q_AttendedUi", 501);
    ASSERT_TRUE(manager->start({}));
    // No time has passed since start, so the first sharing is part of start itself and does not
    // wait for a round.
    EXPECT_EQ(queues->sharedWith("p_Attended"), std::optional<std::uint32_t>(501));
    // While 501 is still at the console, his user interface's queue has to stay.
    EXPECT_TRUE(queues->exists("p_AttendedUi"));
    console->set(502);
    scheduler->advance(1500ms);
    EXPECT_EQ(queues->sharedWith("p_Attended"), std::optional<std::uint32_t>(502));
    EXPECT_FALSE(queues->exists("p_AttendedUi"));
    EXPECT_TRUE(queues->exists("p_Attended"));
    // Another installation's are not this one's to remove.
    EXPECT_TRUE(queues->exists("q_AttendedUi"));
    // Nobody at the console: the sharing is withdrawn, not left with the last user.
    console->set(std::nullopt);
    scheduler->advance(1000ms);
    EXPECT_EQ(queues->sharedWith("p_Attended"), std::nullopt);
    // A queue that is gone no longer follows.
    attended.reset();
    // Counted after the link is destroyed, so that only what the next change of user does to the
    // queue can make a difference.
    const int restrictions = queues->restrictions("p_Attended");
    console->set(503);
    scheduler->advance(1000ms);
    EXPECT_EQ(queues->restrictions("p_Attended"), restrictions);
}

TEST_F(ProcessManagerTest, TicksAfterAChangeCarryTheNewSession) {
    ASSERT_TRUE(manager->start({{ApplicationType::AttendedUi, RunAs::InSession, UserType{}}}));
    // Set before the first round, so the round at 1 s finds a change where it would otherwise have
    // ticked the actor for 501.
    console->set(502);
    scheduler->advance(1500ms);  // the change: no tick
    EXPECT_TRUE(launcher->launched().empty());
    // From 1.5 s to 2.5 s: the round at 2 s finds no further change, ticks the actor and hands it
    // 502, not the 501 that start saw.
    scheduler->advance(1000ms);
    EXPECT_EQ(launcher->calls().back(), "launch AttendedUi at 502");
}

TEST_F(ProcessManagerTest, RoleListedTwiceFailsTheStartAndNothingRuns) {
    // The third entry repeats the first one's role with another way to run, which is still a
    // duplicate. The failure covers the whole list: the first entry, good by itself, must not be
    // launched either.
    EXPECT_FALSE(manager->start({{ApplicationType::Attended, RunAs::AsChild, UserType{}},
                                 {ApplicationType::AttendedUi, static_cast<RunAs>(3), UserType{}},
                                 {ApplicationType::Attended, RunAs::InSession, UserType{}}}));
    scheduler->advance(3000ms);
    EXPECT_TRUE(launcher->calls().empty());
    EXPECT_EQ(logged(Level::Error, "'Attended' already registered - Unable to create actors"), 1u);
}

TEST_F(ProcessManagerTest, UnknownWaysToRunAreSkipped) {
    // Values outside the ones the manager handles, one below and one above. They do not fail the
    // start; their roles just get no actor.
    EXPECT_TRUE(manager->start({{ApplicationType::Attended, static_cast<RunAs>(0), UserType{}},
                                {ApplicationType::AttendedUi, static_cast<RunAs>(3), UserType{}}}));
    // A second start with the same role succeeds where a registered role would be refused as a
    // duplicate, so the skipped entry left no registration behind.
    EXPECT_TRUE(manager->start({{ApplicationType::Attended, RunAs::AsChild, UserType{}}}));
    scheduler->advance(1500ms);
    EXPECT_EQ(launcher->calls(), (Events{"launch Attended"}));
}

// "AttendedUi" begins with "Attended": its connections must not move the
// Attended actor, which would take it for its own process.
TEST_F(ProcessManagerTest, PeersReachOnlyTheActorOfTheirOwnRole) {
    ASSERT_TRUE(manager->start({{ApplicationType::Attended, RunAs::AsChild, UserType{}},
                                {ApplicationType::AttendedUi, RunAs::AsChild, UserType{}}}));
    scheduler->advance(1500ms);
    ASSERT_EQ(launcher->launched().size(), 2u);
    // The second address also begins with the role's name, but what follows is a bare "X", so it
    // belongs to no role and adds no event.
    connected("AttendedUi");
    connected("AttendedUiX");
    // The actors get their peers through the scheduler; the 100 ms let them act and, from 1.5 s to
    // 1.6 s, contain no round of the manager.
    scheduler->advance(100ms);
    EXPECT_EQ(client.events, (Events{"running AttendedUi AttendedUi"}));
    disconnected("AttendedUi");
    scheduler->advance(100ms);
    EXPECT_EQ(client.events, (Events{"running AttendedUi AttendedUi", "terminated AttendedUi"}));
    // From 1.7 s to 2.7 s, which takes in the round at 2 s, so the ended role has been ticked
    // again before its next peer comes.
    scheduler->advance(1000ms);
    // An address may carry a session after a dash. It still reaches the AttendedUi actor, and the
    // client is told the address without the suffix.
    connected("AttendedUi-501");
    scheduler->advance(100ms);
    EXPECT_EQ(client.events.back(), "running AttendedUi AttendedUi");
    // The Attended actor was still waiting for its peer after all the AttendedUi traffic; only its
    // exact name moves it.
    connected("Attended");
    scheduler->advance(100ms);
    EXPECT_EQ(client.events.back(), "running Attended Attended");
    EXPECT_EQ(client.events.size(), 4u);
}

TEST_F(ProcessManagerTest, StopHappensOnceAndEndsTicksAndActors) {
    ASSERT_TRUE(manager->start({{ApplicationType::AttendedUi, RunAs::AsChild, UserType{}}}));
    scheduler->advance(1500ms);
    const pid_t child = launcher->launched().at(0);
    EXPECT_TRUE(manager->stop());
    EXPECT_FALSE(manager->stop());
    EXPECT_TRUE(manager->isStopped());
    // The actor went with its child.
    EXPECT_EQ(launcher->calls().back(), "kill " + std::to_string(child));
    // A peer that turns up after the stop must find no actor, and the 3 s that follow must bring
    // no launch. The client hears nothing at all, as the child never got as far as running.
    connected("AttendedUi");
    scheduler->advance(3000ms);
    EXPECT_EQ(launcher->launched().size(), 1u);
    EXPECT_TRUE(client.events.empty());
    EXPECT_EQ(logged(Level::Info, "Process manager done"), 1u);
}

// The service's own IPC controller on the real clock; the child is the user
// interface test program, which connects to it.
TEST(ProcessManagerProcesses, ChildThatConnectsRunsAndOneKilledFromOutsideIsLaunchedAgain) {
    testsupport::LogCapture capture(Level::Info);
    auto console = std::make_shared<testsupport::FakeConsoleUser>();
    testsupport::ScopedInstall<macos::IConsoleUser> installed{console};
    testsupport::QueuePrefix prefix;
    auto scheduler = common::TaskScheduler::create(10, common::ILogger::create("TaskScheduler"));
    auto ipc = IIpcController::create("Attended", prefix.text(), *scheduler, common::ILogger::create("IpcController"));
    // Started before the manager, so that the controller is there when the first child tries to
    // connect.
    ASSERT_TRUE(ipc->start());
    auto launcher = std::make_shared<testsupport::SpawningLauncher>();
    // The child gets the same queue prefix as the controller, then its own name and the name of
    // the controller it connects to; with another prefix the two would not meet.
    launcher->setProgram(ApplicationType::AttendedUi,
                         {QUILLON_BIN_DIR "/ipc_peer", prefix.text(), "AttendedUi", "Attended"});
    common::CommandLineParams params{std::vector<std::string>{}};
    auto manager = IProcessManager::create(*ipc, params, *scheduler, launcher);
    RecordingClient client;
    manager->subscribe(&client);
    ASSERT_TRUE(manager->start({{ApplicationType::AttendedUi, RunAs::AsChild, UserType{}}}));
    // Runs the scheduler until enough events are in or the limit has passed. The predicate says
    // when to go on, not when to stop: it is true while events are short and time is left. The
    // result tells the two endings apart.
    const auto runUntil = [&](std::size_t events, std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        scheduler->runTasksUntil(
            [&] { return client.events.size() < events && std::chrono::steady_clock::now() < deadline; });
        return client.events.size() >= events;
    };

    ASSERT_TRUE(runUntil(1, 10s));
    EXPECT_EQ(client.events, (Events{"running AttendedUi AttendedUi"}));
    ::kill(launcher->launched().at(0), SIGKILL);
    // Noticed by its silence: the connection's ping time-out.
    ASSERT_TRUE(runUntil(3, 25s));
    EXPECT_EQ(client.events,
              (Events{"running AttendedUi AttendedUi", "terminated AttendedUi", "running AttendedUi AttendedUi"}));
    // One replacement for one killed child: the wait for the time-out must not have launched
    // others in between.
    EXPECT_EQ(launcher->launched().size(), 2u);
    // Taken down by hand, manager first: it was given the controller by reference and the client
    // by pointer, and at the end of the scope the client, declared later, would go before it.
    manager.reset();
    ipc.reset();
}

}  // namespace
}  // namespace interprocess
