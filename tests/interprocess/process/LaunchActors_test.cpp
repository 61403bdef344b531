// The launch actors on virtual time, their processes real children started
// by the test launcher (a process that never connects is a sleeping
// program), and with the macOS operations, which launch nothing.
#include "interprocess/process/ILaunchActor.h"

#include "common/logging/ILogger.h"
#include "common/params/CommandLineParams.h"
#include "support/LogCount.h"
#include "support/RecordingSink.h"
#include "support/VirtualTimeScheduler.h"
#include "support/WaitFor.h"
#include "support/interprocess/SpawningLauncher.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

namespace interprocess {
namespace {

using namespace std::chrono_literals;
using helper::ApplicationType;
using Level = common::ILogger::Level;
using Events = std::vector<std::string>;

// All 64 bits set. A child actor reports this value as its session id, and an in-session actor
// created with it has an empty address.
constexpr std::uint64_t kNoSession = ~std::uint64_t{0};

// Turns each callback into a word plus the actor's address, so one list shows both the order of
// events and the address the actor had at that moment. An in-session actor's address can change
// when it launches, which makes the moment of reading matter.
class RecordingDelegate : public ILaunchActorDelegate {
public:
    void onLaunchActorTerminated(const ILaunchActor& actor) const override {
        events.push_back("terminated " + actor.getAddress());
    }
    void onLaunchActorStarting(const ILaunchActor& actor) const override {
        events.push_back("starting " + actor.getAddress());
    }
    void onLaunchActorRunning(const ILaunchActor& actor) const override {
        events.push_back("running " + actor.getAddress());
    }

    // Mutable because the delegate's callbacks are const and still have to append.
    mutable Events events;
};

// Holds what the actors borrow: the logger, the params and the delegate. Each test keeps its actor
// in a local variable, so the actor is destroyed before these members are.
class LaunchActorTest : public testing::Test {
protected:
    // The sleeping program never connects by itself; a connection exists only where a test calls
    // dispatchConnected. Its 60 seconds are real time, unlike the actor's, which moves only with
    // the scheduler.
    LaunchActorTest() { launcher->setProgram(ApplicationType::AttendedUi, {"/bin/sleep", "60"}); }

    // A null launcher selects the overload that takes none, so the actor uses the platform's own
    // operations.
    std::unique_ptr<ILaunchActor> asChild(std::shared_ptr<IProcessLauncher> with) {
        auto queue = scheduler->getTaskQueue("LaunchAsChildActor");
        auto actor = with ? ILaunchActor::createLaunchAsChildActor(ApplicationType::AttendedUi, std::move(queue),
                                                                   *logger, params, with)
                          : ILaunchActor::createLaunchAsChildActor(ApplicationType::AttendedUi, std::move(queue),
                                                                   *logger, params);
        actor->setDelegate(&delegate);
        return actor;
    }
    // The session given here determines the address until a launch reports where the process
    // really landed.
    std::unique_ptr<ILaunchActor> inSession(std::shared_ptr<IProcessLauncher> with, std::uint64_t session) {
        auto queue = scheduler->getTaskQueue("LaunchInSessionActor");
        auto actor =
            with ? ILaunchActor::createLaunchInSessionActor("helper", ApplicationType::AttendedUi, std::move(queue),
                                                            *logger, params, false, session, with)
                 : ILaunchActor::createLaunchInSessionActor("helper", ApplicationType::AttendedUi, std::move(queue),
                                                            *logger, params, false, session);
        actor->setDelegate(&delegate);
        return actor;
    }
    // One tick as the process manager gives it, and the actor's tasks run.
    void tick(ILaunchActor& actor, std::uint64_t session = 501) {
        actor.dispatchTick(static_cast<unsigned long>(session));
        scheduler->advance(5ms);
    }
    // Stops the capture before counting, so call it last in a test, after everything that should
    // be logged.
    std::size_t logged(Level level, const std::string& message) {
        capture.stop();
        return testsupport::countLogged(capture.sink(), level, message);
    }

    // Declared first, so it is capturing before the logger below is created and is destroyed after
    // it.
    testsupport::LogCapture capture;
    std::shared_ptr<testsupport::VirtualTimeScheduler> scheduler = testsupport::VirtualTimeScheduler::create(1);
    std::unique_ptr<common::ILogger> logger = common::ILogger::create("ProcessManager");
    common::CommandLineParams params{std::vector<std::string>{}};
    std::shared_ptr<testsupport::SpawningLauncher> launcher = std::make_shared<testsupport::SpawningLauncher>();
    RecordingDelegate delegate;
};

TEST_F(LaunchActorTest, ChildThatNeverConnectsIsKilledOnThe10thTickAndLaunchedAgain) {
    auto actor = asChild(launcher);
    scheduler->advance(5ms);
    EXPECT_EQ(actor->getAddress(), "AttendedUi");
    EXPECT_EQ(actor->getSessionId(), kNoSession);
    // The first tick takes the actor out of init: it launches the process and reports "starting".
    tick(*actor);
    ASSERT_EQ(launcher->launched().size(), 1u);
    const pid_t first = launcher->launched()[0];
    EXPECT_EQ(delegate.events, (Events{"starting AttendedUi"}));
    // The launching tick is not counted. These are waiting ticks 1 to 9, and the child must
    // survive them; the next one is the 10th, the eleventh tick overall.
    for (int i = 0; i < 9; ++i) {
        tick(*actor);
    }
    EXPECT_FALSE(testsupport::SpawningLauncher::hasEnded(first));
    EXPECT_EQ(delegate.events.size(), 1u);
    tick(*actor);  // the 10th
    EXPECT_EQ(delegate.events, (Events{"starting AttendedUi", "terminated AttendedUi"}));
    // The kill hits a real process, so its end is awaited in real time; advancing the virtual
    // clock would not bring it about.
    EXPECT_TRUE(testsupport::waitFor([&] { return testsupport::SpawningLauncher::hasEnded(first); }));
    // Termination only returns the actor to init. It takes one more tick to launch the second
    // process.
    tick(*actor);
    ASSERT_EQ(launcher->launched().size(), 2u);
    EXPECT_EQ(launcher->calls(), (Events{"launch AttendedUi", "kill " + std::to_string(first), "launch AttendedUi"}));
    EXPECT_EQ(delegate.events.back(), "starting AttendedUi");
    EXPECT_EQ(logged(Level::Error, "process is not connecting"), 1u);
}

TEST_F(LaunchActorTest, ChildKilledFromOutsideWhileStartingIsNoticedOnTheNextTick) {
    auto actor = asChild(launcher);
    tick(*actor);
    tick(*actor);
    const pid_t child = launcher->launched().at(0);
    ::kill(child, SIGKILL);
    // Without this wait the tick could run before the process is gone and find it still alive.
    ASSERT_TRUE(testsupport::waitFor([&] { return testsupport::SpawningLauncher::hasEnded(child); }));
    tick(*actor);
    EXPECT_EQ(delegate.events, (Events{"starting AttendedUi", "terminated AttendedUi"}));
    // The tick that noticed the death launched nothing; this one does.
    tick(*actor);
    EXPECT_EQ(launcher->launched().size(), 2u);
}

TEST_F(LaunchActorTest, ConnectedChildRunsUntilItDisconnectsAndIsNotKilledForIt) {
    auto actor = asChild(launcher);
    actor->dispatchConnected();  // in init: dropped
    tick(*actor);
    actor->dispatchConnected();
    scheduler->advance(5ms);
    EXPECT_EQ(delegate.events, (Events{"starting AttendedUi", "running AttendedUi"}));
    // Ticks mean nothing to a running actor, not even ten of them.
    for (int i = 0; i < 12; ++i) {
        tick(*actor);
    }
    EXPECT_EQ(delegate.events.size(), 2u);
    actor->dispatchDisconnected();
    actor->killProcessIfExists();
    scheduler->advance(5ms);
    EXPECT_EQ(delegate.events.back(), "terminated AttendedUi");
    // The launch is still the only call: neither the disconnection nor killProcessIfExists after
    // it reached the launcher as a kill.
    EXPECT_EQ(launcher->calls(), (Events{"launch AttendedUi"}));
    // The child left behind goes when the actor does.
    const pid_t child = launcher->launched().at(0);
    tick(*actor);
    actor.reset();
    // Destruction kills the process of the current launch, the second one. The first, which
    // disconnected earlier, is still running, as the next check shows.
    EXPECT_EQ(launcher->calls().back(), "kill " + std::to_string(launcher->launched().at(1)));
    EXPECT_FALSE(testsupport::SpawningLauncher::hasEnded(child));
}

TEST_F(LaunchActorTest, InSessionActorLaunchesInTheTicksSessionAndTakesTheSessionItLandedIn) {
    // The launcher will report session 502 although it is asked for 501.
    launcher->setActualSession(502);
    auto actor = inSession(launcher, 501);
    EXPECT_EQ(actor->getAddress(), "AttendedUi-501");
    EXPECT_EQ(inSession(launcher, kNoSession)->getAddress(), "");
    tick(*actor, 501);
    // The address follows the reported session, and does so before the delegate hears "starting":
    // the first event below already carries 502.
    EXPECT_EQ(actor->getAddress(), "AttendedUi-502");
    EXPECT_EQ(actor->getSessionId(), 502u);
    actor->dispatchConnected();
    scheduler->advance(5ms);
    actor->dispatchDisconnected();
    scheduler->advance(5ms);
    EXPECT_EQ(delegate.events,
              (Events{"starting AttendedUi-502", "running AttendedUi-502", "terminated AttendedUi-502"}));
    // The disconnection kills, and so does the entry into init.
    EXPECT_EQ(launcher->calls(), (Events{"kill AttendedUi at 501", "launch AttendedUi at 501", "kill AttendedUi at 502",
                                         "kill AttendedUi at 502"}));
    EXPECT_EQ(logged(Level::Warning,
                     "Process started in a different session. Expected SessionId: 501, Actual SessionId: 502"),
              1u);
}

// While it starts, the in-session actor does not watch its process: a
// disconnection is dropped (the manager's direct kill is what acts), and
// only the tenth tick ends the wait.
TEST_F(LaunchActorTest, InSessionActorWaitsTenTicksWhateverHappensMeanwhile) {
    auto actor = inSession(launcher, 501);
    tick(*actor);
    actor->dispatchDisconnected();
    // Even if this ends the process, the actor reports nothing. A child actor would notice on its
    // next tick; this one goes on counting.
    actor->killProcessIfExists();
    for (int i = 0; i < 9; ++i) {
        tick(*actor);
    }
    EXPECT_EQ(delegate.events, (Events{"starting AttendedUi-501"}));
    tick(*actor);
    EXPECT_EQ(delegate.events, (Events{"starting AttendedUi-501", "terminated AttendedUi-501"}));
    tick(*actor);
    EXPECT_EQ(launcher->launched().size(), 2u);
    // Destroying it kills nothing.
    const auto calls = launcher->calls().size();
    actor.reset();
    // Unlike the child actor, which kills its current process when destroyed, this one makes no
    // further launcher call.
    EXPECT_EQ(launcher->calls().size(), calls);
    EXPECT_EQ(logged(Level::Warning, "app ('AttendedUi') connection timed out"), 1u);
}

TEST_F(LaunchActorTest, WithTheMacOperationsNothingIsLaunched) {
    auto child = asChild(nullptr);
    auto session = inSession(nullptr, 501);
    for (int i = 0; i < 3; ++i) {
        tick(*child);
        tick(*session);
    }
    // A failed launch reports neither "starting" nor "terminated"; the actor tries again on the
    // next tick.
    EXPECT_TRUE(delegate.events.empty());
    // No process landed anywhere, so the address keeps the session given at creation.
    EXPECT_EQ(session->getAddress(), "AttendedUi-501");
    // Two actors get three ticks each, six in all, yet this text is expected three times: once per
    // round, not once per actor.
    EXPECT_EQ(logged(Level::Error, "unable to launch application: 'AttendedUi'"), 3u);
}

}  // namespace
}  // namespace interprocess
