#pragma once

#include "common/logging/ILoggerSink.h"
#include "common/logging/Logger.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// A sink that keeps every record it is given, safe to read while the
// logger's writer thread writes to it.
class RecordingSink : public common::ILoggerSink {
public:
    explicit RecordingSink(std::string name = "RecordingSink",
                           std::optional<common::ILogger::Level> minLevel = std::nullopt);

    void write(const Record& record, std::uint64_t maxFacilityLength) override;
    void writeNewLine() override;
    void flush() override;

    std::vector<Record> records() const;
    // The text lines, each at the facility width the logger gave with it.
    std::vector<std::string> lines() const;
    std::vector<std::string> messages() const;
    std::size_t newLineCount() const;
    std::size_t flushCount() const;

    // Waits until at least count records have arrived; false on time-out.
    bool waitForRecords(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Waits until a record's message contains the text; false on time-out.
    bool waitForMessage(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) const;

    mutable std::mutex _mutex;
    mutable std::condition_variable _changed;
    std::vector<Record> _records;
    std::vector<std::uint64_t> _widths;
    std::size_t _newLines = 0;
    std::size_t _flushes = 0;
};

// Runs the process-wide logger for one test: init with a level, one
// recording sink, and stop when the capture goes (or at stop()), so every
// record logged before is delivered. Holds a logger handle of its own so the
// writer keeps running while the code under test creates and drops handles.
class LogCapture {
public:
    explicit LogCapture(common::ILogger::Level level = common::ILogger::Level::Trace,
                        const std::string& application = "Test");
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    RecordingSink& sink() const { return *_sink; }
    // Stops the logger now: what was logged so far is in sink().
    void stop();

private:
    std::unique_ptr<common::ILogger> _handle;
    std::shared_ptr<RecordingSink> _sink;
    bool _stopped = false;
};

// Puts the logger on a clock that stands still until the test moves it.
class ScopedLogClock {
public:
    explicit ScopedLogClock(std::chrono::system_clock::time_point start);
    ~ScopedLogClock();
    ScopedLogClock(const ScopedLogClock&) = delete;
    ScopedLogClock& operator=(const ScopedLogClock&) = delete;

    void set(std::chrono::system_clock::time_point time);
    void advance(std::chrono::microseconds by);
};

}  // namespace testsupport
