/*
 * Keeps log records in memory for a test to examine, and runs the process-wide logger and its
 * clock around that test. The logger's calls append under one mutex, the readers return copies
 * made under it, and write() also wakes the threads that wait for a record. LogCapture connects
 * such a sink to the logger and stops the logger once. The log clock is a single global value, so
 * two ScopedLogClock objects alive together would move the same time.
 */
#include "support/RecordingSink.h"

#include <atomic>

namespace testsupport {

RecordingSink::RecordingSink(std::string name, std::optional<common::ILogger::Level> minLevel)
    : ILoggerSink(std::move(name)) {
    setMinLevel(minLevel);
}

void RecordingSink::write(const Record& record, std::uint64_t maxFacilityLength) {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Both vectors grow under one lock, so an index means the same write in each; lines()
        // relies on that to pair a record with its width.
        _records.push_back(record);
        _widths.push_back(maxFacilityLength);
    }
    _changed.notify_all();
}

void RecordingSink::writeNewLine() {
    std::lock_guard<std::mutex> lock(_mutex);
    ++_newLines;
}

void RecordingSink::flush() {
    std::lock_guard<std::mutex> lock(_mutex);
    ++_flushes;
}

std::vector<RecordingSink::Record> RecordingSink::records() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _records;
}

std::vector<std::string> RecordingSink::lines() const {
    std::lock_guard<std::mutex> lock(_mutex);
    std::vector<std::string> result;
    result.reserve(_records.size());
    for (std::size_t i = 0; i < _records.size(); ++i) {
        result.push_back(_records[i].toString(_widths[i]));
    }
    return result;
}

std::vector<std::string> RecordingSink::messages() const {
    std::lock_guard<std::mutex> lock(_mutex);
    std::vector<std::string> result;
    result.reserve(_records.size());
    for (const Record& record : _records) {
        result.push_back(record._message);
    }
    return result;
}

std::size_t RecordingSink::newLineCount() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _newLines;
}

std::size_t RecordingSink::flushCount() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _flushes;
}

// The count is the total since the sink was made, not since this call: with three records already
// there, waiting for 3 returns at once.
bool RecordingSink::waitForRecords(std::size_t count, std::chrono::milliseconds timeout) const {
    return waitUntil([this, count] { return _records.size() >= count; }, timeout);
}

// Records that arrived before the call count too. An empty text is found in any message, so it
// waits just for a first record.
bool RecordingSink::waitForMessage(const std::string& text, std::chrono::milliseconds timeout) const {
    return waitUntil(
        [this, &text] {
            for (const Record& record : _records) {
                if (record._message.find(text) != std::string::npos) {
                    return true;
                }
            }
            return false;
        },
        timeout);
}

// The condition runs with _mutex held, so it must read the members directly; calling records() or
// another locking method from it would lock the mutex twice. It is checked before the first wait
// and again at the time-out.
bool RecordingSink::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(_mutex);
    return _changed.wait_for(lock, timeout, done);
}

LogCapture::LogCapture(common::ILogger::Level level, const std::string& application)
    : _handle(common::ILogger::create("LogCapture")), _sink(std::make_shared<RecordingSink>()) {
    common::Logger::init(application, level);
    common::Logger::addSink(_sink, true, false);
}

LogCapture::~LogCapture() { stop(); }

void LogCapture::stop() {
    // After an explicit stop() the destructor leaves the logger alone, even if it has been started
    // again since.
    if (!_stopped) {
        _stopped = true;
        common::Logger::stop();
    }
}

namespace {
std::atomic<std::int64_t> gClockMicros{0};

// Reads the time from an atomic, so the logger's thread may call it while the test moves the
// clock.
std::chrono::system_clock::time_point fixedNow() {
    return std::chrono::system_clock::time_point(std::chrono::microseconds(gClockMicros.load()));
}
}  // namespace

ScopedLogClock::ScopedLogClock(std::chrono::system_clock::time_point start) {
    set(start);
    // The time is set before the source is switched, so no record gets the time an earlier clock
    // left behind.
    common::Logger::setTimeSource(&fixedNow);
}

ScopedLogClock::~ScopedLogClock() { common::Logger::setTimeSource(nullptr); }

void ScopedLogClock::set(std::chrono::system_clock::time_point time) {
    // Anything finer than a microsecond is cut off: 1999 ns after the epoch is kept as 1.
    gClockMicros.store(std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count());
}

void ScopedLogClock::advance(std::chrono::microseconds by) { gClockMicros.fetch_add(by.count()); }

}  // namespace testsupport
