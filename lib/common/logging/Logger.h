#pragma once

#include "common/logging/ILogger.h"
#include "common/logging/ILoggerSink.h"

#include <chrono>
#include <memory>
#include <string>

namespace common {

// The one implementation of ILogger. A handle holds only its facility; the
// queue, the sinks and the writer thread are shared by every handle of the
// process and driven by the static operations below.
//
// Producers never wait for sinks: log() stamps and masks the record on the
// caller's thread and appends it to the queue; a writer thread hands the
// queue to the sinks every 50 ms, or sooner once a few hundred records wait.
// The writer runs from init() until stop(), or until the last handle of the
// process is destroyed.
class Logger final : public ILogger {
public:
    using TimeSource = std::chrono::system_clock::time_point (*)();

    explicit Logger(std::string facility);
    ~Logger() override;

    Level getLevel() const override;
    // While no writer runs every record is (it waits for the sinks to come);
    // otherwise one that a sink registered now takes, or that the replay
    // buffer still keeps for the sinks to come.
    bool isWanted(Level level) const override;
    // Sets the session id of every sink registered now; later sinks keep their own.
    void setSessionId(const std::string& sessionId) override;
    // Queues a record made by another process, given in its JSON form; it
    // keeps its own time, thread and application. Text that is not such a
    // record is dropped.
    void forwardLog(const std::string& json) const override;
    void log(Level level, const std::string& facility, const std::string& message,
             metrics::Record metric) const override;

    // Once per process, on the main thread, before the sinks are added:
    // names the application, sets the process level, marks the calling thread
    // as the main thread and starts the writer thread. Records queued before
    // are dropped from the queue (they stay in the replay buffer).
    static void init(const std::string& application, Level level);
    // Registers a sink. With replaceSameName the first sink of the same name
    // is removed; with replayBuffered the sink first receives, on the calling
    // thread, the buffered first 100 records (Debug and above) since start.
    static void addSink(std::shared_ptr<ILoggerSink> sink, bool replaceSameName, bool replayBuffered);
    static void setLevel(Level level);
    // Ends the writer thread, writes what is still queued, clears the replay
    // buffer, and flushes and releases every sink. Returns when all is written.
    static void stop();

    // Where records take their time from; nullptr restores the system clock.
    // Tests put the logger on a fixed clock with it.
    static void setTimeSource(TimeSource source);
    // The time and the calling thread's text as the logger stamps a record
    // with them, for a record made outside the logger.
    static ILoggerSink::TimePoint currentTime();
    static std::string callingThreadId();

protected:
    // Formats straight into a recycled record, stamped and masked on the
    // caller's thread as log() does.
    void logFormatted(Level level, const char* format, va_list arguments) const override;
};

}  // namespace common
