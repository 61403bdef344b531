#include "common/logging/Logger.h"

#include "common/logging/PlainPrintf.h"
#include "common/logging/RecordQueue.h"
#include "persistence/Json.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace common {

namespace {

using Record = ILoggerSink::Record;
using Level = ILogger::Level;

constexpr std::size_t kBufferedRecords = 100;
// The longest text a printf-style entry keeps.
constexpr std::size_t kMessageLimit = 16383;
constexpr std::size_t kLocalFormatRoom = 512;
// Records that may wait while no writer runs (before init, after stop): with
// nobody draining the queue, a busy process would otherwise fill its memory.
constexpr std::size_t kRecordsWaitingWithoutWriter = 10000;
constexpr std::uint64_t kFacilityColumnWidth = 23;
constexpr auto kWriterPeriod = std::chrono::milliseconds(50);
// A sleeping writer is woken before its period ends once this many records
// wait: a busy producer then finds the records the writer is done with ready
// to be filled again, instead of fresh memory for every record of the period.
constexpr std::size_t kRecordsThatWakeTheWriter = 256;
constexpr std::uint32_t kNoSinkTakes = static_cast<std::uint32_t>(Level::None) + 1;

// Everything the handles share. Created on first use and never destroyed, so
// that handles and log calls in other static objects' destructors stay safe;
// the writer thread is ended at exit by WriterExitGuard.
struct State {
    State() {
        applicationNames.push_back(std::make_unique<const std::string>());
        application.store(applicationNames.back().get());
    }

    RecordQueue entries;
    // The name stamped on new records. Producers read it without a lock, so
    // a name once published is never freed; init publishes a new one.
    std::atomic<const std::string*> application{nullptr};
    std::vector<std::unique_ptr<const std::string>> applicationNames;  // guarded by threadMutex

    std::recursive_mutex bufferedMutex;
    std::deque<Record> buffered;
    // Producers test the buffer's size without its lock.
    std::atomic<std::size_t> bufferedCount{0};

    std::recursive_mutex sinkMutex;
    std::vector<std::shared_ptr<ILoggerSink>> sinks;

    // Guards the writer thread object: init, stop and the last handle's
    // destructor start or join it.
    std::mutex threadMutex;
    std::unique_ptr<std::thread> thread;
    std::mutex wakeMutex;
    std::condition_variable wake;
    std::atomic<bool> isRunning{false};
    // Set by the writer, under wakeMutex, while it sleeps between drains;
    // a producer takes wakeMutex only to wake it.
    std::atomic<bool> writerAsleep{false};
    // Records refused while no writer ran; told at the next init.
    std::atomic<std::uint64_t> droppedWithoutWriter{0};

    std::atomic<std::int32_t> referenceCount{0};
    std::atomic<std::uintptr_t> mainThread{0};
    std::atomic<std::uint32_t> maxLevel{static_cast<std::uint32_t>(Level::Info)};
    // The lowest level a registered sink takes (guarded by sinkMutex when
    // written); above None while there is no sink.
    std::atomic<std::uint32_t> sinksTakeFrom{kNoSinkTakes};
    std::atomic<std::uint64_t> maxFacilityLength{kFacilityColumnWidth};
    std::atomic<Logger::TimeSource> timeSource{nullptr};
};

thread_local bool tOnWriterThread = false;

void endWriter(State& state, bool releaseThreadObject);

struct WriterExitGuard {
    WriterExitGuard() = default;
    WriterExitGuard(const WriterExitGuard&) = delete;
    WriterExitGuard& operator=(const WriterExitGuard&) = delete;
    ~WriterExitGuard();
};

State& state() {
    static State* const instance = new State();
    static WriterExitGuard exitGuard;
    return *instance;
}

WriterExitGuard::~WriterExitGuard() { endWriter(state(), false); }

// The calling thread as records show it: the pthread handle, and its text
// "0x" plus lower-case hexadecimal, computed once per thread.
struct ThreadIdentity {
    std::uintptr_t handle = 0;
    std::string text;
};

const ThreadIdentity& currentThread() {
    thread_local const ThreadIdentity identity = [] {
        ThreadIdentity made;
        const pthread_t self = ::pthread_self();
        std::memcpy(&made.handle, &self, std::min(sizeof(made.handle), sizeof(self)));
        char text[2 + 2 * sizeof(std::uintptr_t) + 1];
        std::snprintf(text, sizeof(text), "0x%" PRIxPTR, made.handle);
        made.text = text;
        return made;
    }();
    return identity;
}

const std::string& processIdText() {
    static const std::string text = std::to_string(::getpid());
    return text;
}

ILoggerSink::TimePoint now(const State& state) {
    const Logger::TimeSource source = state.timeSource.load(std::memory_order_relaxed);
    const auto time = source != nullptr ? source() : std::chrono::system_clock::now();
    return std::chrono::time_point_cast<std::chrono::microseconds>(time);
}

std::uint32_t thresholdOf(const ILoggerSink& sink, std::uint32_t maxLevel) {
    const std::optional<Level> own = sink.getMinLevel();
    return own ? std::min(static_cast<std::uint32_t>(*own), maxLevel) : maxLevel;
}

bool passes(const ILoggerSink& sink, Level level, std::uint32_t maxLevel) {
    return static_cast<std::uint32_t>(level) >= thresholdOf(sink, maxLevel);
}

// Called with sinkMutex held, whenever the sinks or the level change.
void updateSinksTakeFrom(State& state) {
    const std::uint32_t maxLevel = state.maxLevel.load(std::memory_order_relaxed);
    std::uint32_t lowest = kNoSinkTakes;
    for (const auto& sink : state.sinks) {
        lowest = std::min(lowest, thresholdOf(*sink, maxLevel));
    }
    state.sinksTakeFrom.store(lowest, std::memory_order_relaxed);
}

// Stamps a record (its message, facility and metric already set) on the
// calling thread; a recycled record's other fields are overwritten.
void stampRecord(State& state, Record& record, Level level) {
    const ThreadIdentity& thread = currentThread();
    record._time = now(state);
    record._epochMillis = static_cast<std::uint64_t>(record._time.time_since_epoch().count() / 1000);
    record._processId.assign(processIdText());
    record._threadId.assign(thread.text);
    record._isMainThread = thread.handle == state.mainThread.load(std::memory_order_relaxed);
    record._level = level;
    record._app.assign(*state.application.load(std::memory_order_acquire));
}

// A message and its metric as a record, masked and stamped.
void fillRecord(State& state, Record& record, Level level, const std::string& facility, const std::string& message,
                metrics::Record metric) {
    record._facility.assign(facility);
    record._message.assign(message);
    Record::asteriskSensitiveMessageInPlace(record._message);
    record._metric = std::move(metric);
    stampRecord(state, record, level);
}

// The printf-style text into `out`, at most kMessageLimit bytes of it; empty
// for a format that fails. Plain formats are written straight into the
// record; the others go through vsnprintf, and most of those fit the buffer
// on the stack.
void formatInto(std::string& out, const char* format, va_list arguments) {
    va_list general;
    va_copy(general, arguments);
    if (!formatPlainPrintf(out, kMessageLimit, format, arguments)) {
        va_list again;
        va_copy(again, general);
        char local[kLocalFormatRoom];
        const int length = std::vsnprintf(local, sizeof(local), format, general);
        if (length < 0) {
            out.clear();
        } else if (static_cast<std::size_t>(length) < sizeof(local)) {
            out.assign(local, static_cast<std::size_t>(length));
        } else {
            const std::size_t kept = std::min<std::size_t>(static_cast<std::size_t>(length), kMessageLimit);
            out.resize(kept);
            // The room of the terminating NUL is written too, with a NUL.
            std::vsnprintf(&out[0], kept + 1, format, again);
        }
        va_end(again);
    }
    va_end(general);
}

void buffer(State& state, const Record& record) {
    std::lock_guard<std::recursive_mutex> lock(state.bufferedMutex);
    state.buffered.push_back(record);
    state.bufferedCount.store(state.buffered.size(), std::memory_order_relaxed);
}

// Queues a record and keeps a copy of it while the replay buffer has room.
// While no writer runs, the queue takes only the first records; the others
// are counted.
void enqueue(State& state, RecordQueue::Entry&& entry) {
    const Record& record = entry.record();
    if (record._level != Level::Trace && state.bufferedCount.load(std::memory_order_relaxed) < kBufferedRecords) {
        std::lock_guard<std::recursive_mutex> lock(state.bufferedMutex);
        if (state.buffered.size() < kBufferedRecords) {
            buffer(state, record);
        }
    }
    const std::size_t limit = state.isRunning.load(std::memory_order_relaxed) ? SIZE_MAX : kRecordsWaitingWithoutWriter;
    const std::size_t waiting = state.entries.push(std::move(entry), limit);
    if (waiting == 0) {
        state.droppedWithoutWriter.fetch_add(1, std::memory_order_relaxed);
    } else if (waiting == kRecordsThatWakeTheWriter && state.writerAsleep.load()) {
        // Taking the mutex makes sure the writer is inside its wait, not
        // between its look at the queue and the wait, so the wake is not lost.
        { std::lock_guard<std::mutex> lock(state.wakeMutex); }
        state.wake.notify_one();
    }
}

void enqueue(State& state, Record&& record) {
    RecordQueue::Entry entry;
    entry.record() = std::move(record);
    enqueue(state, std::move(entry));
}

void writeToSinks(State& state) {
    const RecordQueue::Batch batch = state.entries.takeAll();
    if (batch.empty()) {
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(state.sinkMutex);
    // A snapshot, so that a sink that misbehaves and registers sinks from
    // inside write() cannot invalidate the walk.
    const std::vector<std::shared_ptr<ILoggerSink>> sinks = state.sinks;
    const std::uint32_t maxLevel = state.maxLevel.load(std::memory_order_relaxed);
    const std::uint64_t width = state.maxFacilityLength.load(std::memory_order_relaxed);
    batch.forEach([&](const Record& record) {
        for (const auto& sink : sinks) {
            if (passes(*sink, record._level, maxLevel)) {
                sink->write(record, width);
            }
        }
    });
}

void writerLoop(State& state) {
    tOnWriterThread = true;
    writeToSinks(state);
    while (state.isRunning.load()) {
        {
            std::unique_lock<std::mutex> lock(state.wakeMutex);
            // Stored before the queue is looked at, so that a producer that
            // fills the queue up after the look finds the writer asleep.
            state.writerAsleep.store(true);
            state.wake.wait_for(lock, kWriterPeriod, [&state] {
                return !state.isRunning.load() || state.entries.waiting() >= kRecordsThatWakeTheWriter;
            });
            state.writerAsleep.store(false);
        }
        writeToSinks(state);
    }
}

void signalStop(State& state) {
    {
        std::lock_guard<std::mutex> lock(state.wakeMutex);
        state.isRunning.store(false);
    }
    state.wake.notify_all();
}

// Lets the writer finish its last drain and joins it. The thread object is
// kept unless asked otherwise: a later init starts no second writer until
// stop has released it. On the writer thread itself nothing is joined.
void endWriter(State& state, bool releaseThreadObject) {
    signalStop(state);
    if (tOnWriterThread) {
        return;
    }
    std::lock_guard<std::mutex> lock(state.threadMutex);
    if (state.thread && state.thread->joinable()) {
        state.thread->join();
    }
    if (releaseThreadObject) {
        state.thread.reset();
    }
}

}  // namespace

Logger::Logger(std::string facility) : ILogger(std::move(facility)) {
    processIdText();
    state().referenceCount.fetch_add(1);
}

Logger::~Logger() {
    State& shared = state();
    if (shared.referenceCount.fetch_sub(1) == 1) {
        endWriter(shared, false);
    }
}

ILogger::Level Logger::getLevel() const {
    return static_cast<Level>(state().maxLevel.load(std::memory_order_relaxed));
}

bool Logger::isWanted(Level level) const {
    const State& shared = state();
    return !shared.isRunning.load(std::memory_order_relaxed) ||
           static_cast<std::uint32_t>(level) >= shared.sinksTakeFrom.load(std::memory_order_relaxed) ||
           (level != Level::Trace && shared.bufferedCount.load(std::memory_order_relaxed) < kBufferedRecords);
}

void Logger::setSessionId(const std::string& sessionId) {
    State& shared = state();
    std::lock_guard<std::recursive_mutex> lock(shared.sinkMutex);
    for (const auto& sink : shared.sinks) {
        sink->setSessionId(sessionId);
    }
}

void Logger::forwardLog(const std::string& json) const {
    Record record;
    if (persistence::json_deserialize(json, record)) {
        record._time = ILoggerSink::TimePoint(std::chrono::microseconds(record._epochMillis * 1000));
        enqueue(state(), std::move(record));
    }
}

void Logger::log(Level level, const std::string& facility, const std::string& message,
                 metrics::Record metric) const {
    if (!isWanted(level)) {
        return;
    }
    State& shared = state();
    RecordQueue::Entry entry;
    fillRecord(shared, entry.record(), level, facility, message, std::move(metric));
    enqueue(shared, std::move(entry));
}

void Logger::logFormatted(Level level, const char* format, va_list arguments) const {
    State& shared = state();
    RecordQueue::Entry entry;
    Record& record = entry.record();
    formatInto(record._message, format, arguments);
    Record::asteriskSensitiveMessageInPlace(record._message);
    facilityInto(record._facility);
    stampRecord(shared, record, level);
    enqueue(shared, std::move(entry));
}

void Logger::init(const std::string& application, Level level) {
    State& shared = state();
    std::lock_guard<std::mutex> threadLock(shared.threadMutex);
    shared.maxLevel.store(static_cast<std::uint32_t>(level));
    {
        std::lock_guard<std::recursive_mutex> sinkLock(shared.sinkMutex);
        updateSinksTakeFrom(shared);
    }
    shared.mainThread.store(currentThread().handle);
    if (*shared.application.load() != application) {
        shared.applicationNames.push_back(std::make_unique<const std::string>(application));
        shared.application.store(shared.applicationNames.back().get(), std::memory_order_release);
    }
    shared.maxFacilityLength.store(kFacilityColumnWidth);
    // Records queued before init are dropped; the replay buffer keeps its copies.
    RecordQueue::Batch dropped = shared.entries.takeAll();
    if (!shared.thread) {
        shared.isRunning.store(true);
        shared.thread = std::make_unique<std::thread>(writerLoop, std::ref(shared));
    }
    // The sinks come after init, so the count is told to those added with
    // the replay, beside the first records, whatever room the buffer has.
    const std::uint64_t refused = shared.droppedWithoutWriter.exchange(0);
    if (refused > 0) {
        char message[160];
        std::snprintf(message, sizeof(message),
                      "%" PRIu64 " log records were dropped: at most %zu wait while the logger is not running",
                      refused, kRecordsWaitingWithoutWriter);
        Record record;
        fillRecord(shared, record, Level::Warning, "Logger", message, metrics::Record());
        buffer(shared, record);
    }
}

void Logger::addSink(std::shared_ptr<ILoggerSink> sink, bool replaceSameName, bool replayBuffered) {
    if (!sink) {
        return;
    }
    State& shared = state();
    // Held through the replay too: the writer writes the sink as soon as it
    // is registered, and a sink is written from one thread at a time.
    std::lock_guard<std::recursive_mutex> lock(shared.sinkMutex);
    if (replaceSameName) {
        const auto same = std::find_if(shared.sinks.begin(), shared.sinks.end(),
                                       [&sink](const auto& other) { return other->getName() == sink->getName(); });
        if (same != shared.sinks.end()) {
            shared.sinks.erase(same);
        }
    }
    shared.sinks.push_back(sink);
    updateSinksTakeFrom(shared);
    sink->writeNewLine();
    if (!replayBuffered) {
        return;
    }
    std::deque<Record> buffered;
    {
        std::lock_guard<std::recursive_mutex> lock(shared.bufferedMutex);
        buffered = shared.buffered;
    }
    const std::uint32_t maxLevel = shared.maxLevel.load(std::memory_order_relaxed);
    const std::uint64_t width = shared.maxFacilityLength.load(std::memory_order_relaxed);
    for (const Record& record : buffered) {
        if (passes(*sink, record._level, maxLevel)) {
            sink->write(record, width);
        }
    }
}

void Logger::setLevel(Level level) {
    State& shared = state();
    std::lock_guard<std::recursive_mutex> lock(shared.sinkMutex);
    shared.maxLevel.store(static_cast<std::uint32_t>(level));
    updateSinksTakeFrom(shared);
}

void Logger::stop() {
    State& shared = state();
    endWriter(shared, true);
    writeToSinks(shared);
    {
        std::lock_guard<std::recursive_mutex> lock(shared.bufferedMutex);
        shared.buffered.clear();
        shared.bufferedCount.store(0);
    }
    std::vector<std::shared_ptr<ILoggerSink>> sinks;
    {
        std::lock_guard<std::recursive_mutex> lock(shared.sinkMutex);
        sinks.swap(shared.sinks);
        updateSinksTakeFrom(shared);
    }
    for (const auto& sink : sinks) {
        sink->flush();
    }
}

void Logger::setTimeSource(TimeSource source) { state().timeSource.store(source); }

ILoggerSink::TimePoint Logger::currentTime() { return now(state()); }

std::string Logger::callingThreadId() { return currentThread().text; }

}  // namespace common
