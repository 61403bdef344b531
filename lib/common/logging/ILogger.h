#pragma once

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>

namespace common {

namespace metrics {
struct Record;
}  // namespace metrics

// A named handle on the process-wide asynchronous logger. Every component
// creates its own, named after itself ("TaskScheduler", "SessionController").
// Messages are printf-style; a record that no sink would take is not made
// (its text is not even formatted), every other one is queued, and the
// writer thread decides per sink whether it passes the sink's level.
class ILogger {
public:
    // Stored in 32 bits; values outside Trace..None print as "Unknown".
    enum class Level : std::uint32_t {
        Trace = 0,
        Debug = 1,
        Info = 2,
        Warning = 3,
        Error = 4,
        Fatal = 5,
        None = 6,
    };

    static std::unique_ptr<ILogger> create(const std::string& facility);

    virtual ~ILogger();
    ILogger(const ILogger&) = delete;
    ILogger& operator=(const ILogger&) = delete;

    virtual Level getLevel() const = 0;
    // Whether a record at this level would reach a sink: callers that build
    // a costly text for a line ask first, so that the line costs nothing
    // when nobody takes it.
    virtual bool isWanted(Level level) const;
    // Tells several instances of one component apart in the facility column
    // ("Facility:sub").
    virtual void setSubFacility(const std::string& subFacility);
    virtual void setSessionId(const std::string& sessionId) = 0;
    // Queues a record received from another process in its JSON form.
    virtual void forwardLog(const std::string& json) const;
    virtual void log(Level level, const std::string& facility, const std::string& message,
                     metrics::Record metric) const = 0;

    void trace(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void debug(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void info(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void warning(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void error(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void fatal(const char* format, ...) const __attribute__((format(printf, 2, 3)));

    void logEntry(Level level, const std::string& message) const;
    std::string getFacility() const;
    void infoMetric(const metrics::Record& record) const;
    void errorMetric(const metrics::Record& record) const;

protected:
    explicit ILogger(std::string facility);

    // Formats and logs a record that isWanted() took; the printf-style
    // entries all end here.
    virtual void logFormatted(Level level, const char* format, va_list arguments) const = 0;

    // The facility column's text, written into `out`.
    void facilityInto(std::string& out) const;

private:
    std::string _facility;
    std::string _subFacility;
};

}  // namespace common
