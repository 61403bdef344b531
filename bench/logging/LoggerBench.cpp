// Producer cost of one log call: each thread times every call it makes, into
// a sink that does nothing, for our logger and for spdlog's asynchronous
// logger doing the same formatting in the same run. Prints the median and the
// 99th percentile per call for 1, 4 and 8 threads.
#include "common/logging/ILogger.h"
#include "common/logging/ILoggerSink.h"
#include "common/logging/Logger.h"

#include <spdlog/async.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kCallsPerThread = 50000;
constexpr int kWarmUpCalls = 2000;
// 262144 slots. Four threads queue at most 4 * 52000 = 208000 messages, warm-up included, so they
// fit even if nothing is drained; eight can queue 416000 and may fill it, and a logger from
// create_async then makes the caller wait for room.
constexpr std::size_t kSpdlogQueue = 1 << 18;

class NullSink : public common::ILoggerSink {
public:
    NullSink() : ILoggerSink("NullSink") {}
    void write(const Record& record, std::uint64_t /*width*/) override {
        // Relaxed order is enough: the counter guards no other data and is read only for the total
        // at the end.
        written.fetch_add(record._message.size() > 0 ? 1 : 0, std::memory_order_relaxed);
    }
    void writeNewLine() override {}
    std::atomic<std::uint64_t> written{0};
};

struct Figures {
    double median;
    double p99;
};

// Runs `call` kCallsPerThread times on each of `threads` threads, all started
// together, and returns the per-call nanoseconds over all threads.
Figures measure(int threads, const std::function<void(int)>& call) {
    // Sized before any thread starts, so the outer vector never moves; each thread appends only to
    // its own element and needs no lock.
    std::vector<std::vector<double>> samples(static_cast<std::size_t>(threads));
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            auto& mine = samples[static_cast<std::size_t>(t)];
            mine.reserve(kCallsPerThread);
            // These calls are not timed, but they reach the sink and are part of the printed
            // record count.
            for (int i = 0; i < kWarmUpCalls; ++i) {
                call(i);
            }
            // Counted only after the warm-up, so no thread takes samples while another is still
            // warming up.
            ready.fetch_add(1);
            while (!go.load()) {
                std::this_thread::yield();
            }
            for (int i = 0; i < kCallsPerThread; ++i) {
                // The span includes the cost of reading the clock, alike for both loggers; storing
                // the sample falls outside it.
                const auto start = std::chrono::steady_clock::now();
                call(i);
                const auto end = std::chrono::steady_clock::now();
                mine.push_back(std::chrono::duration<double, std::nano>(end - start).count());
            }
        });
    }
    while (ready.load() < threads) {
        std::this_thread::yield();
    }
    go.store(true);
    for (auto& worker : workers) {
        worker.join();
    }
    std::vector<double> all;
    for (const auto& mine : samples) {
        all.insert(all.end(), mine.begin(), mine.end());
    }
    std::sort(all.begin(), all.end());
    // Indexes into the sorted samples: 4 threads give 200000, so the median is element 100000 and
    // the 99th percentile element 198000. At least one thread is needed, or there is no element to
    // take.
    return {all[all.size() / 2], all[all.size() * 99 / 100]};
}

}  // namespace

int main() {
    auto sink = std::make_shared<NullSink>();
    common::Logger::init("Bench", common::ILogger::Level::Info);
    common::Logger::addSink(sink, true, false);
    auto ours = common::ILogger::create("LoggerBench");

    // Must come before create_async, which otherwise sets up a default pool with a smaller queue.
    // The one worker thread serves all producers.
    spdlog::init_thread_pool(kSpdlogQueue, 1);
    auto reference = spdlog::create_async<spdlog::sinks::null_sink_mt>("reference");
    reference->set_level(spdlog::level::info);

    std::printf("per-call producer cost, ns (%d calls per thread)\n", kCallsPerThread);
    std::printf("%-8s %14s %14s %14s %14s\n", "threads", "ours median", "ours p99", "spdlog median", "spdlog p99");
    for (int threads : {1, 4, 8}) {
        const Figures our = measure(threads, [&ours](int i) { ours->info("call %d of the benchmark: %s", i, "text"); });
        const Figures theirs =
            measure(threads, [&reference](int i) { reference->info("call {} of the benchmark: {}", i, "text"); });
        std::printf("%-8d %14.0f %14.0f %14.0f %14.0f\n", threads, our.median, our.p99, theirs.median, theirs.p99);
    }

    common::Logger::stop();
    spdlog::shutdown();
    // Warm-up and timed calls of the three runs add up to (1 + 4 + 8) * 52000 = 676000, the count
    // to expect when every record reaches the sink.
    std::printf("records written by our writer: %llu\n", static_cast<unsigned long long>(sink->written.load()));
    return 0;
}
