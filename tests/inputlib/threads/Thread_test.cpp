// The in-house thread: the start handshake, its name and thread object, the
// end marked for Wait, starting again, and the per-thread procedures.
#include "inputlib/ManualUptimeClock.h"
#include "inputlib/ZQXSync.h"
#include "inputlib/ZQXThread.h"

#include "support/ThreadCount.h"
#include "support/Watchdog.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// What the registered procedures and the thread bodies did, in order, while
// a test records.
struct Journal {
    // Guards the three members below, which the test's thread and the threads it starts both use.
    std::mutex mutex;
    std::vector<std::string> steps;
    // The procedures stay registered after a test, so this flag keeps out the steps of threads
    // that run while no test records.
    bool recording = false;
    bool failSetUp = false;

    // Takes the mutex itself. A caller that already holds it would block for ever, since
    // std::mutex cannot be locked twice by one thread.
    void add(const std::string& step) {
        std::lock_guard<std::mutex> lock(mutex);
        if (recording) {
            steps.push_back(step);
        }
    }
};

Journal& journal() {
    static Journal j;
    return j;
}

bool firstSetUp() {
    journal().add("set-up 1");
    return true;
}
// The step is added before the lock is taken, because add needs the same mutex. It is therefore in
// the journal even when the set-up then answers false.
bool secondSetUp() {
    journal().add("set-up 2");
    std::lock_guard<std::mutex> lock(journal().mutex);
    return !journal().failSetUp;
}
void firstTearDown() {
    journal().add("tear-down 1");
}
void thirdTearDown() {
    journal().add("tear-down 3");
}

// The registry lasts for the process: the suite registers once.
void registerProcedures() {
    // The static runs the three registrations on the first call and keeps the answer for later
    // ones; a second round would double every step. One pair has no tear-down and another no
    // set-up, which gives two steps on each side.
    static const bool registered = CZQXThread::RegisterInitProc(&firstSetUp, &firstTearDown) &&
                                   CZQXThread::RegisterInitProc(&secondSetUp, nullptr) &&
                                   CZQXThread::RegisterInitProc(nullptr, &thirdTearDown);
    ASSERT_TRUE(registered);
}

class InHouseThread : public testing::Test {
protected:
    void SetUp() override {
        registerProcedures();
        std::lock_guard<std::mutex> lock(journal().mutex);
        journal().steps.clear();
        journal().recording = true;
        journal().failSetUp = false;
    }
    void TearDown() override {
        std::lock_guard<std::mutex> lock(journal().mutex);
        journal().recording = false;
    }
    // Returns a copy made under the lock, so a caller can compare or walk it without holding the
    // mutex.
    std::vector<std::string> steps() {
        std::lock_guard<std::mutex> lock(journal().mutex);
        return journal().steps;
    }

    testsupport::ScopedRuntime runtime;
    // Most tests here wait with ZQX_INFINITE, so an end that is not marked would otherwise hang
    // the whole run.
    testsupport::Watchdog watchdog{60s, "in-house thread"};
};

// Plain members without a lock: the started thread writes them, and the test reads them after Wait
// has returned.
struct Observed {
    CZQXThread* self = nullptr;
    std::string name;
    int runs = 0;
};

void observe(void* argument) {
    auto* observed = static_cast<Observed*>(argument);
    // Asked from inside the running thread, since the answer depends on which thread calls.
    observed->self = ZQXGetCurrentThreadObject();
    // Linux needs room for at least 16 bytes here, fifteen of the name and the closing null, or
    // the call fails and leaves name empty.
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    observed->name = name;
    ++observed->runs;
    journal().add("run");
}

TEST_F(InHouseThread, RunsNamedWithItsObjectAndCanStartAgain) {
    Observed observed;
    CZQXThread thread("TISEventProcessorThread", &observe, &observed);
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(thread.Wait(ZQX_INFINITE), ZQX_S_OK);  // never started
    ASSERT_TRUE(thread.Start(0));
    EXPECT_EQ(thread.Wait(ZQX_INFINITE), ZQX_S_OK);
    EXPECT_EQ(observed.self, &thread);
    // Linux keeps fifteen bytes of a thread name.
    EXPECT_EQ(observed.name, "TISEventProcess");
    // The test's own thread was not started through a CZQXThread, so it has no object, even right
    // after one has ended.
    EXPECT_EQ(ZQXGetCurrentThreadObject(), nullptr);
    // The same object starts again once its earlier run has been waited for; runs reaching 2 shows
    // that the body ran anew.
    ASSERT_TRUE(thread.Start(5));
    EXPECT_EQ(thread.Wait(ZQX_INFINITE), ZQX_S_OK);
    EXPECT_EQ(observed.runs, 2);
}

TEST_F(InHouseThread, SetUpInOrderTearDownInReverse) {
    Observed observed;
    CZQXThread thread("Procedures", &observe, &observed);
    ASSERT_TRUE(thread.Start(0));
    // Wait returns once the tear-down has run too.
    EXPECT_EQ(thread.Wait(ZQX_INFINITE), ZQX_S_OK);
    // Tear-downs run against the order of registration, so the third pair comes before the first.
    // The second pair has none and leaves no step.
    EXPECT_EQ(steps(), (std::vector<std::string>{"set-up 1", "set-up 2", "run", "tear-down 3", "tear-down 1"}));
}

TEST_F(InHouseThread, FailedSetUpSkipsTheWorkNotTheTearDown) {
    {
        // The inner block gives the mutex back before the thread starts, because the set-up
        // procedures lock it too.
        std::lock_guard<std::mutex> lock(journal().mutex);
        journal().failSetUp = true;
    }
    Observed observed;
    CZQXThread thread("FailedSetUp", &observe, &observed);
    // Start still answers true: a failed set-up shows in the skipped body, not in the result of
    // Start.
    ASSERT_TRUE(thread.Start(0));
    thread.Wait(ZQX_INFINITE);
    EXPECT_EQ(steps(), (std::vector<std::string>{"set-up 1", "set-up 2", "tear-down 3", "tear-down 1"}));
    EXPECT_EQ(observed.runs, 0);
}

// What the thread's system end does after its procedure has returned (the
// destructors of its thread-local objects), taking its time.
struct LateExit {
    std::atomic<bool>* over;
    ~LateExit() {
        // The pause holds the gap open between the return of the body and the real end of the
        // thread. A Wait that answered at the return would find over still false.
        std::this_thread::sleep_for(100ms);
        over->store(true);
    }
};

void endLate(void* argument) {
    // Built when the thread first passes this line and destroyed when the thread exits, so the
    // destructor runs after endLate has returned.
    thread_local LateExit exit{static_cast<std::atomic<bool>*>(argument)};
    (void)exit;
}

TEST_F(InHouseThread, WaitAnswersOnceTheThreadIsGoneFromTheProcess) {
    std::atomic<bool> over{false};
    CZQXThread thread("LateExit", &endLate, &over);
    // Counted before Start, so the equal count after Wait means that the system has let go of the
    // thread.
    const std::size_t before = testsupport::threadCount();
    ASSERT_TRUE(thread.Start(0));
    EXPECT_EQ(thread.Wait(ZQX_INFINITE), ZQX_S_OK);
    EXPECT_TRUE(over.load()) << "the thread's own end had not run";
    EXPECT_EQ(testsupport::threadCount(), before);
}

struct Blocked {
    CZQXEvent release{true, false};
    CZQXThread* thread = nullptr;
    ZQXRESULT ownWait = 0;
};

void blockUntilReleased(void* argument) {
    auto* blocked = static_cast<Blocked*>(argument);
    // The thread waits for itself first. This call has to come back with an error at once, or the
    // body would not get as far as release.
    blocked->ownWait = blocked->thread->Wait(ZQX_INFINITE);
    blocked->release.Wait(ZQX_INFINITE);
}

TEST_F(InHouseThread, WaitTimesOutOnARunningThreadAndRefusesASecondStart) {
    Blocked blocked;
    CZQXThread thread("Blocked", &blockUntilReleased, &blocked);
    // Set before Start, because the body uses the pointer as soon as it runs.
    blocked.thread = &thread;
    ASSERT_TRUE(thread.Start(0));
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_FALSE(thread.Start(0));
    // A limit of 0 asks without waiting and 30 waits a little; both time out because the body is
    // held at release. Set has to come before the unlimited Wait below.
    EXPECT_EQ(thread.Wait(0), ZQX_E_TIMEOUT);
    EXPECT_EQ(thread.Wait(30), ZQX_E_TIMEOUT);
    blocked.release.Set();
    EXPECT_EQ(thread.Wait(ZQX_INFINITE), ZQX_S_OK);
    EXPECT_FALSE(thread.IsRunning());
    // A thread waiting for itself would wait for ever.
    EXPECT_EQ(blocked.ownWait, 0x83FF0011u);
}

bool noSetUp() {
    return true;
}
void recordedTearDown() {
    journal().add("late tear-down");
}

// Fills the registry for the rest of the process. Other tests of the fixture still work: their
// pairs went in before this loop, and noSetUp adds no step to the journal.
TEST_F(InHouseThread, FullRegistryRegistersNothing) {
    int accepted = 0;
    while (CZQXThread::RegisterInitProc(&noSetUp, nullptr)) {
        ++accepted;
        // Ends the loop if the registry keeps on accepting.
        ASSERT_LE(accepted, 256);
    }
    // The set-up table is full: a pair that needs it is refused whole.
    EXPECT_FALSE(CZQXThread::RegisterInitProc(&noSetUp, &recordedTearDown));
    Observed observed;
    CZQXThread thread("FullRegistry", &observe, &observed);
    ASSERT_TRUE(thread.Start(0));
    thread.Wait(ZQX_INFINITE);
    // The five steps are the two set-ups, the run and the two tear-downs of the fixture's own
    // pairs. A tear-down kept from the refused pair would make a sixth.
    EXPECT_EQ(steps().size(), 5u);
    for (const auto& step : steps()) {
        EXPECT_NE(step, "late tear-down");
    }
}

}  // namespace
