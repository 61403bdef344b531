// The re-entrant reader/writer lock: writers first, re-entry in any order,
// upgrades, timeouts, and blocked waits that do not spin.
#include "inputlib/ZQXRWLock.h"

#include "support/WaitFor.h"
#include "support/Watchdog.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kWrite = 0x10000;

// A thread that takes its steps one at a time when told to, each answering
// whether the lock call succeeded.
class Actor {
public:
    explicit Actor(CZQXReaderWriterLock& lock) : _lock(lock), _thread([this] { loop(); }) {
        _id = _thread.native_handle();
    }
    ~Actor() {
        {
            std::lock_guard<std::mutex> guard(_mutex);
            _quit = true;
        }
        _changed.notify_all();
        _thread.join();
    }

    enum class Step { Read, Write, ReleaseRead, ReleaseWrite };

    // Starts a step; done() tells when it returned.
    void start(Step step, std::uint32_t timeout = ZQX_INFINITE) {
        std::lock_guard<std::mutex> guard(_mutex);
        _step = step;
        _timeout = timeout;
        _pending = true;
        _done = false;
        _changed.notify_all();
    }
    bool done() const {
        std::lock_guard<std::mutex> guard(_mutex);
        return _done;
    }
    // Runs a step and waits for its result.
    bool run(Step step, std::uint32_t timeout = ZQX_INFINITE) {
        start(step, timeout);
        EXPECT_TRUE(testsupport::waitFor([this] { return done(); }, 20s));
        return result();
    }
    bool result() const {
        std::lock_guard<std::mutex> guard(_mutex);
        return _result;
    }
    pthread_t id() const { return _id; }
    // The processor time the last step used.
    std::chrono::nanoseconds stepProcessorTime() const {
        std::lock_guard<std::mutex> guard(_mutex);
        return _stepTime;
    }

private:
    static std::chrono::nanoseconds threadTime() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    }

    void loop() {
        std::unique_lock<std::mutex> guard(_mutex);
        for (;;) {
            _changed.wait(guard, [this] { return _pending || _quit; });
            if (_quit) {
                return;
            }
            _pending = false;
            const Step step = _step;
            const std::uint32_t timeout = _timeout;
            guard.unlock();
            const auto before = threadTime();
            bool result = true;
            switch (step) {
                case Step::Read:
                    result = _lock.AcquireReaderLock(pthread_self(), timeout);
                    break;
                case Step::Write:
                    result = _lock.AcquireWriterLock(pthread_self(), timeout);
                    break;
                case Step::ReleaseRead:
                    _lock.ReleaseReaderLock(pthread_self());
                    break;
                case Step::ReleaseWrite:
                    _lock.ReleaseWriterLock(pthread_self());
                    break;
            }
            const auto used = threadTime() - before;
            guard.lock();
            _result = result;
            _stepTime = used;
            _done = true;
        }
    }

    CZQXReaderWriterLock& _lock;
    mutable std::mutex _mutex;
    std::condition_variable _changed;
    Step _step = Step::Read;
    std::uint32_t _timeout = ZQX_INFINITE;
    bool _pending = false;
    bool _done = false;
    bool _result = false;
    bool _quit = false;
    std::chrono::nanoseconds _stepTime{0};
    std::atomic<pthread_t> _id{};
    std::thread _thread;
};

using Step = Actor::Step;

bool isFree(CZQXReaderWriterLock& lock) {
    return lock.WriterCount() == 0 && lock.ActiveReaderCount() == 0 && lock.WaitingReaderCount() == 0;
}

TEST(InHouseReaderWriterLock, NewReaderWaitsBehindAWaitingWriter) {
    testsupport::Watchdog watchdog(60s, "writer preference");
    CZQXReaderWriterLock lock;
    Actor reader(lock), writer(lock), lateReader(lock);
    ASSERT_TRUE(reader.run(Step::Read));
    writer.start(Step::Write);
    ASSERT_TRUE(testsupport::waitFor([&] { return lock.WriterCount() == 1; }));
    // Only a reader holds the lock, yet the new reader waits for the writer.
    lateReader.start(Step::Read);
    ASSERT_TRUE(testsupport::waitFor([&] { return lock.WaitingReaderCount() == 1; }));
    EXPECT_FALSE(writer.done());
    reader.run(Step::ReleaseRead);
    ASSERT_TRUE(testsupport::waitFor([&] { return writer.done(); }));
    EXPECT_TRUE(writer.result());
    EXPECT_FALSE(lateReader.done());
    EXPECT_EQ(lock.ThreadCount(writer.id()), kWrite);
    writer.run(Step::ReleaseWrite);
    ASSERT_TRUE(testsupport::waitFor([&] { return lateReader.done(); }));
    EXPECT_TRUE(lateReader.result());
    lateReader.run(Step::ReleaseRead);
    EXPECT_TRUE(isFree(lock));
}

// A write, then reads and a nested write, released in every order listed:
// once only reads are left the thread is an ordinary reader, and at the end
// the lock is free.
TEST(InHouseReaderWriterLock, ReentryReleasedInAnyOrder) {
    testsupport::Watchdog watchdog(60s, "re-entry");
    const std::vector<std::vector<Step>> orders = {
        {Step::ReleaseWrite, Step::ReleaseRead, Step::ReleaseRead, Step::ReleaseWrite},
        {Step::ReleaseRead, Step::ReleaseWrite, Step::ReleaseWrite, Step::ReleaseRead},
        {Step::ReleaseWrite, Step::ReleaseWrite, Step::ReleaseRead, Step::ReleaseRead},
        {Step::ReleaseRead, Step::ReleaseRead, Step::ReleaseWrite, Step::ReleaseWrite},
    };
    for (const auto& order : orders) {
        CZQXReaderWriterLock lock;
        Actor owner(lock), other(lock);
        ASSERT_TRUE(owner.run(Step::Write));
        ASSERT_TRUE(owner.run(Step::Read));
        ASSERT_TRUE(owner.run(Step::Read));
        ASSERT_TRUE(owner.run(Step::Write));
        EXPECT_EQ(lock.ThreadCount(owner.id()), 2 * kWrite + 2);
        EXPECT_EQ(lock.ActiveReaderCount(), 0u);
        EXPECT_FALSE(other.run(Step::Read, 0));
        std::uint32_t writes = 2;
        std::uint32_t reads = 2;
        for (const Step step : order) {
            owner.run(step);
            (step == Step::ReleaseWrite ? writes : reads) -= 1;
            EXPECT_EQ(lock.ThreadCount(owner.id()), writes * kWrite + reads);
            if (writes == 0 && reads > 0) {
                // An ordinary reader: others may read beside it, not write.
                EXPECT_EQ(lock.WriterCount(), 0u);
                EXPECT_EQ(lock.ActiveReaderCount(), 1u);
                EXPECT_TRUE(other.run(Step::Read, 0));
                other.run(Step::ReleaseRead);
                EXPECT_FALSE(other.run(Step::Write, 0));
            } else if (writes > 0) {
                EXPECT_EQ(lock.WriterCount(), 1u);
            }
        }
        EXPECT_TRUE(isFree(lock));
        EXPECT_TRUE(other.run(Step::Write, 0));
        other.run(Step::ReleaseWrite);
    }
}

TEST(InHouseReaderWriterLock, SoleReaderUpgradesAtOnce) {
    CZQXReaderWriterLock lock;
    Actor reader(lock), other(lock);
    ASSERT_TRUE(reader.run(Step::Read));
    EXPECT_TRUE(reader.run(Step::Write, 0));
    EXPECT_EQ(lock.ThreadCount(reader.id()), kWrite + 1);
    EXPECT_EQ(lock.ActiveReaderCount(), 0u);
    EXPECT_FALSE(other.run(Step::Read, 0));
    reader.run(Step::ReleaseWrite);
    reader.run(Step::ReleaseRead);
    EXPECT_TRUE(isFree(lock));
}

TEST(InHouseReaderWriterLock, UpgradeAmongReadersWaitsForThemToLeave) {
    testsupport::Watchdog watchdog(60s, "upgrade among readers");
    CZQXReaderWriterLock lock;
    Actor upgrader(lock), reader(lock);
    ASSERT_TRUE(upgrader.run(Step::Read));
    ASSERT_TRUE(reader.run(Step::Read));
    // Without time to wait it fails at once and keeps its read.
    EXPECT_FALSE(upgrader.run(Step::Write, 0));
    EXPECT_EQ(lock.ThreadCount(upgrader.id()), 1u);
    EXPECT_EQ(lock.ActiveReaderCount(), 2u);
    upgrader.start(Step::Write);
    ASSERT_TRUE(testsupport::waitFor([&] { return lock.WriterCount() == 1; }));
    EXPECT_FALSE(upgrader.done());
    reader.run(Step::ReleaseRead);
    ASSERT_TRUE(testsupport::waitFor([&] { return upgrader.done(); }));
    EXPECT_TRUE(upgrader.result());
    EXPECT_EQ(lock.ThreadCount(upgrader.id()), kWrite + 1);
    upgrader.run(Step::ReleaseWrite);
    upgrader.run(Step::ReleaseRead);
    EXPECT_TRUE(isFree(lock));
}

TEST(InHouseReaderWriterLock, TimedUpgradeFailsHoldingItsRead) {
    CZQXReaderWriterLock lock;
    Actor upgrader(lock), reader(lock);
    ASSERT_TRUE(upgrader.run(Step::Read));
    ASSERT_TRUE(reader.run(Step::Read));
    EXPECT_FALSE(upgrader.run(Step::Write, 30));
    EXPECT_EQ(lock.ThreadCount(upgrader.id()), 1u);
    EXPECT_EQ(lock.ActiveReaderCount(), 2u);
    EXPECT_EQ(lock.WriterCount(), 0u);
    reader.run(Step::ReleaseRead);
    upgrader.run(Step::ReleaseRead);
    EXPECT_TRUE(isFree(lock));
}

// Two readers that both ask for the write lock: the first gives its read up
// and waits, which leaves the second the sole reader, upgraded at once; the
// first gets its turn when the second has left.
TEST(InHouseReaderWriterLock, TwoUpgradersTakeTurns) {
    testsupport::Watchdog watchdog(30s, "two readers upgrading at once deadlocked");
    CZQXReaderWriterLock lock;
    Actor first(lock), second(lock);
    ASSERT_TRUE(first.run(Step::Read));
    ASSERT_TRUE(second.run(Step::Read));
    first.start(Step::Write);
    ASSERT_TRUE(testsupport::waitFor([&] { return lock.WriterCount() == 1; }));
    EXPECT_TRUE(second.run(Step::Write));
    EXPECT_EQ(lock.ThreadCount(second.id()), kWrite + 1);
    EXPECT_FALSE(first.done());
    second.run(Step::ReleaseWrite);
    EXPECT_FALSE(first.done());
    second.run(Step::ReleaseRead);
    ASSERT_TRUE(testsupport::waitFor([&] { return first.done(); }));
    EXPECT_TRUE(first.result());
    EXPECT_EQ(lock.ThreadCount(first.id()), kWrite + 1);
    first.run(Step::ReleaseWrite);
    first.run(Step::ReleaseRead);
    EXPECT_TRUE(isFree(lock));
}

TEST(InHouseReaderWriterLock, TimeoutsGiveUpAndRestoreTheCounts) {
    CZQXReaderWriterLock lock;
    Actor writer(lock), reader(lock), otherWriter(lock);
    ASSERT_TRUE(writer.run(Step::Write));
    EXPECT_FALSE(reader.run(Step::Read, 0));
    EXPECT_FALSE(reader.run(Step::Read, 30));
    EXPECT_EQ(lock.WaitingReaderCount(), 0u);
    EXPECT_FALSE(otherWriter.run(Step::Write, 0));
    EXPECT_FALSE(otherWriter.run(Step::Write, 30));
    EXPECT_EQ(lock.WriterCount(), 1u);
    writer.run(Step::ReleaseWrite);
    EXPECT_TRUE(reader.run(Step::Read, 0));
    reader.run(Step::ReleaseRead);
    EXPECT_TRUE(otherWriter.run(Step::Write, 0));
    otherWriter.run(Step::ReleaseWrite);
    EXPECT_TRUE(isFree(lock));
}

// A reader that waits while a writer holds the lock sleeps on its event,
// also when the event was left signalled from an earlier round.
TEST(InHouseReaderWriterLock, BlockedReaderDoesNotSpin) {
    testsupport::Watchdog watchdog(60s, "blocked reader");
    CZQXReaderWriterLock lock;
    Actor writer(lock), reader(lock);
    // A round that leaves the reader event signalled: a reader waited for a
    // writer and got in.
    ASSERT_TRUE(writer.run(Step::Write));
    reader.start(Step::Read);
    ASSERT_TRUE(testsupport::waitFor([&] { return lock.WaitingReaderCount() == 1; }));
    writer.run(Step::ReleaseWrite);
    ASSERT_TRUE(testsupport::waitFor([&] { return reader.done(); }));
    reader.run(Step::ReleaseRead);
    // Now a writer gets in at once, and a reader has to wait for it.
    ASSERT_TRUE(writer.run(Step::Write));
    reader.start(Step::Read);
    ASSERT_TRUE(testsupport::waitFor([&] { return lock.WaitingReaderCount() == 1; }));
    std::this_thread::sleep_for(300ms);
    writer.run(Step::ReleaseWrite);
    ASSERT_TRUE(testsupport::waitFor([&] { return reader.done(); }));
    EXPECT_TRUE(reader.result());
    EXPECT_LT(reader.stepProcessorTime().count(), std::chrono::nanoseconds(100ms).count());
    reader.run(Step::ReleaseRead);
}

}  // namespace
