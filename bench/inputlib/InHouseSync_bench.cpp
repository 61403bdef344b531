// The in-house runtime's re-entrant reader/writer lock beside
// std::shared_mutex and pthread_rwlock (reader-heavy: one write in a hundred;
// contended: one in two), and in-house lines per second through the log
// bridge into the program's logger beside spdlog's asynchronous logger,
// each into a sink that drops what it gets, measured in the same run.
#include "common/logging/ILoggerSink.h"
#include "common/logging/Logger.h"
#include "inputlib/ZQXLogger.h"
#include "inputlib/ZQXRWLock.h"
#include "inputlib/ZQXRuntime.h"
#include "rc/log/LogWrapper.h"

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <spdlog/async.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <shared_mutex>

namespace {

// A little work under the lock, so that holding it costs something.
std::uint64_t g_shared[8];

// Touches all eight words in both modes, so a reader and a writer hold the lock for similar work.
// The words are plain integers, so callers must hold the lock exclusively for true and at least
// shared for false.
void touch(bool write) {
    if (write) {
        for (auto& value : g_shared) {
            ++value;
        }
    } else {
        std::uint64_t sum = 0;
        for (auto value : g_shared) {
            sum += value;
        }
        benchmark::DoNotOptimize(sum);
    }
}

// range(0): one write in every so many operations.
void Lock_InHouse(benchmark::State& state) {
    // Static, because the benchmark library runs this function once in each thread: a local lock
    // would give every thread its own and nothing would contend.
    static CZQXReaderWriterLock lock;
    const pthread_t self = pthread_self();
    const auto every = state.range(0);
    std::int64_t i = 0;
    for (auto _ : state) {
        // Each thread counts for itself, starting at 1: with an argument of 100 it writes at its
        // operations 100, 200 and so on, with 2 at every second one.
        const bool write = ++i % every == 0;
        if (write) {
            lock.AcquireWriterLock(self, ZQX_INFINITE);
            touch(true);
            lock.ReleaseWriterLock(self);
        } else {
            lock.AcquireReaderLock(self, ZQX_INFINITE);
            touch(false);
            lock.ReleaseReaderLock(self);
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void Lock_SharedMutex(benchmark::State& state) {
    static std::shared_mutex lock;
    const auto every = state.range(0);
    std::int64_t i = 0;
    for (auto _ : state) {
        if (++i % every == 0) {
            // The guard ends with its branch, so the release falls inside the timed iteration, as
            // with the explicit calls of the other two.
            std::unique_lock<std::shared_mutex> guard(lock);
            touch(true);
        } else {
            std::shared_lock<std::shared_mutex> guard(lock);
            touch(false);
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void Lock_PthreadRwlock(benchmark::State& state) {
    static pthread_rwlock_t lock = PTHREAD_RWLOCK_INITIALIZER;
    const auto every = state.range(0);
    std::int64_t i = 0;
    for (auto _ : state) {
        if (++i % every == 0) {
            pthread_rwlock_wrlock(&lock);
            touch(true);
        } else {
            pthread_rwlock_rdlock(&lock);
            touch(false);
        }
        // One call releases either kind of hold, so both branches share it, where the in-house
        // lock has a release for each mode.
        pthread_rwlock_unlock(&lock);
    }
    state.SetItemsProcessed(state.iterations());
}

class DroppingSink : public common::ILoggerSink {
public:
    DroppingSink() : ILoggerSink("Dropping") {}
    // Reads just the message's size, so no formatting or output by a sink enters the figure.
    void write(const Record& record, std::uint64_t) override { benchmark::DoNotOptimize(record._message.size()); }
    void writeNewLine() override {}
};

void Lines_InHouseThroughTheBridge(benchmark::State& state) {
    ZQXInit(L"Solvane Remote Support", L"Solvane", L"Solvane", 1, 0, 0, 0, false);
    common::Logger::init("Bench", common::ILogger::Level::Info);
    common::Logger::addSink(std::make_shared<DroppingSink>(), true, false);
    {
        // The inner scope destroys the bridge before the logger is stopped and the runtime cleaned
        // up below.
        rc::LogWrapper bridge;
        bridge.init(common::ILogger::Level::Info);
        unsigned key = 0;
        for (auto _ : state) {
            ZQXLog(ZQXLOG_INFO, "TISrv", "CZQXTerminalInputServer", "Key %u down, code %d", ++key, -1);
        }
    }
    common::Logger::stop();
    ZQXCleanup();
    state.SetItemsProcessed(state.iterations());
}

void Lines_Spdlog(benchmark::State& state) {
    // 262144 queue slots and one worker. The 300000 lines of a run are more than the slots, so a
    // worker that falls far behind makes the caller wait: the block policy loses no line.
    spdlog::init_thread_pool(1 << 18, 1);
    auto logger = std::make_shared<spdlog::async_logger>("bench", std::make_shared<spdlog::sinks::null_sink_mt>(),
                                                         spdlog::thread_pool(), spdlog::async_overflow_policy::block);
    logger->set_pattern("[%Y-%m-%d %H:%M:%S.%e][%t][%l][%n] - %v");
    unsigned key = 0;
    for (auto _ : state) {
        logger->info("Info      -  - TISrv - CZQXTerminalInputServer - Key {} down, code {}", ++key, -1);
    }
    // Flush and shutdown come after the timed loop, so the figure is the caller's cost of handing
    // lines over, including waits for a full queue.
    logger->flush();
    spdlog::shutdown();
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

// Wall time is used because a thread asleep on a lock burns no processor time, and its wait would
// otherwise be missing from the result.
BENCHMARK(Lock_InHouse)->Arg(100)->Arg(2)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(Lock_SharedMutex)->Arg(100)->Arg(2)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(Lock_PthreadRwlock)->Arg(100)->Arg(2)->Threads(1)->Threads(4)->UseRealTime();
// A fixed count keeps the library from calling the function again with growing counts to find one,
// which would repeat the logger's setup and teardown. Both loggers get the same number of lines.
BENCHMARK(Lines_InHouseThroughTheBridge)->Iterations(300000);
BENCHMARK(Lines_Spdlog)->Iterations(300000);
BENCHMARK_MAIN();
