#pragma once

#include "common/logging/ILogger.h"
#include "common/metrics/Record.h"
#include "persistence/MemberVariable.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace common {

// Where the process-wide logger delivers its records: the log file, the
// logger process, a data link to another process. Sinks are shared; the
// logger's list holds one reference.
class ILoggerSink {
public:
    using Level = ILogger::Level;
    using TimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

    // One log record as it travels from the producer to the sinks.
    class Record {
    public:
        Record() = default;
        Record(TimePoint time, std::string processId, std::string threadId, bool isMainThread, Level level,
               std::string app, std::string facility, std::string message, metrics::Record metric);

        // The log file line:
        // "[ date ][ pid ][ thread ][ level ][ app ][ facility ] - message".
        std::string toString(std::uint64_t maxFacilityLength) const;
        // The event time in UTC, "2021-06-01T14:03:07.045Z".
        std::string formattedDate() const;

        // Replaces every sensitive object {"sensitive":"..."} by "***" and
        // drops the escaping backslashes of the text (replaceEscapeCharachers).
        static std::string asteriskSensitiveMessage(const std::string& text);
        // The same on the text itself, which is left alone (and not copied)
        // when there is nothing to replace or drop.
        static void asteriskSensitiveMessageInPlace(std::string& text);
        // Drops one backslash of every run of an odd number of them: a lone
        // backslash escapes (a quote of JSON in the message, which then reads
        // plainly) and goes; a doubled one stands for a backslash of the text
        // (foreignTextForLog doubles them) and stays as it is. Doing it again
        // changes nothing, so a record masked twice reads the same.
        static std::string replaceEscapeCharachers(const std::string& text);

        // The record's JSON form on the data links between processes. _time
        // is not part of it; _metric only when the record carries a metric.
        template <typename Archive>
        void Persist(Archive& archive) {
            using persistence::member_variable;
            archive & member_variable("_app", &_app) & member_variable("_processId", &_processId)
                & member_variable("_epochMillis", &_epochMillis) & member_variable("_threadId", &_threadId)
                & member_variable("_isMainThread", &_isMainThread) & member_variable("_level", &_level)
                & member_variable("_facility", &_facility) & member_variable("_message", &_message);
            if (!Archive::isWriter || !_metric.tag.empty()) {
                archive & member_variable("_metric", &_metric);
            }
        }

        std::string _app;
        std::string _processId;
        TimePoint _time{};
        std::uint64_t _epochMillis = 0;
        // "0x" and the thread handle in lower-case hexadecimal.
        std::string _threadId;
        bool _isMainThread = false;
        Level _level = Level::Info;
        std::string _facility;
        std::string _message;
        metrics::Record _metric;
    };

    explicit ILoggerSink(std::string name);
    virtual ~ILoggerSink();
    ILoggerSink(const ILoggerSink&) = delete;
    ILoggerSink& operator=(const ILoggerSink&) = delete;

    // Called on the logger's writer thread with the sink lock held, and on
    // the registering thread while buffered records are replayed.
    virtual void write(const Record& record, std::uint64_t maxFacilityLength) = 0;
    virtual void writeNewLine() = 0;
    virtual void flush();

    const std::string& getName() const { return _name; }
    std::string getSessionId() const;
    void setSessionId(const std::string& sessionId);

    // A sink with its own level receives records down to that level even when
    // the process level is higher. Set before the sink is registered.
    std::optional<Level> getMinLevel() const { return _minLevel; }
    void setMinLevel(std::optional<Level> level) { _minLevel = level; }
    // Lowest level a sink that sends to another process passes on; the logger
    // itself does not read it.
    std::optional<Level> getSendLevel() const { return _sendLevel; }
    void setSendLevel(std::optional<Level> level) { _sendLevel = level; }

private:
    const std::string _name;
    mutable std::mutex _sessionIdMutex;
    std::string _sessionId;
    std::optional<Level> _minLevel;
    std::optional<Level> _sendLevel;
};

}  // namespace common
