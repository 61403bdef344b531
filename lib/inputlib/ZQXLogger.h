#pragma once

// The in-house logger: a log call becomes one line (local time stamp, level
// word, logger name, facility, component, message, CR LF) in a
// CZQXLogEntry, handed to every registered CZQXLogWriter; the logger itself
// writes nothing anywhere. One logger per process, reached through
// g_pZQXLogger, which is null while none exists; logging through ZQXLog
// while it is null does nothing.

#include "inputlib/ZQXString.h"
#include "inputlib/ZQXSync.h"
#include "inputlib/ZQXTime.h"

#include <cstdarg>
#include <cstdint>

// Syslog order: a higher value is less severe; above 8 nothing is logged.
enum ZQXLOG_LEVEL : std::uint32_t {
    ZQXLOG_EMERGENCY = 0,
    ZQXLOG_ALERT = 1,
    ZQXLOG_CRITICAL = 2,
    ZQXLOG_ERROR = 3,
    ZQXLOG_WARNING = 4,
    ZQXLOG_NOTICE = 5,
    ZQXLOG_INFO = 6,
    ZQXLOG_DEBUG = 7,
    ZQXLOG_TRACE = 8,
};

// What a writer needs of each entry.
constexpr std::uint32_t ZQXLOG_FORMAT_WIDE = 1;
constexpr std::uint32_t ZQXLOG_FORMAT_UTF8 = 2;

class CZQXLogger;
class CZQXLoggerImpl;

// One log line. A writer reads the form it asked for; the other one may be
// left from an earlier line, since entries are recycled.
class CZQXLogEntry {
public:
    CZQXStringW const& GetWideText() const { return m_wideText; }
    CZQXStringA const& GetUTF8Text() const { return m_utf8Text; }
    CZQXTimeEx const& GetTime() const { return m_time; }
    ZQXLOG_LEVEL GetLevel() const { return m_level; }

private:
    friend class CZQXLoggerImpl;
    std::uint32_t m_keptBy = 0;
    CZQXLogEntry* m_next = nullptr;
    CZQXLogEntry* m_previous = nullptr;
    CZQXStringW m_wideText;
    CZQXStringA m_utf8Text;
    CZQXTimeEx m_time;
    ZQXLOG_LEVEL m_level = ZQXLOG_EMERGENCY;
};

// The receiver of entries; once registered the logger owns it and deletes it
// when the logger goes.
class CZQXLogWriter {
public:
    CZQXLogWriter() = default;
    virtual ~CZQXLogWriter() = default;
    CZQXLogWriter(const CZQXLogWriter&) = delete;
    CZQXLogWriter& operator=(const CZQXLogWriter&) = delete;

    // Once, right after a successful registration (outside the logger's lock).
    virtual void Registered() = 0;
    // When the logger is destroyed, just before it deletes the writer.
    virtual bool Unregistered() = 0;
    // Each entry, on the logging thread under the logger's lock: true keeps
    // the entry (the logger holds it until it goes), false is done with it.
    virtual bool AddEntry(CZQXLogEntry* entry) = 0;
    virtual void Flush() = 0;
    virtual bool FlushFinished() = 0;
    // ZQXLOG_FORMAT_WIDE and/or ZQXLOG_FORMAT_UTF8; asked once, at
    // registration.
    virtual std::uint32_t RequiredFormat() = 0;

    CZQXLogger* GetLogger() const { return m_logger; }
    // One bit, given at registration; 0 before.
    std::uint32_t GetId() const { return m_id; }

private:
    friend class CZQXLoggerImpl;
    CZQXLogger* m_logger = nullptr;
    std::uint32_t m_id = 0;
};

class CZQXLogger {
public:
    // Level, name, omit-empty flag (no separator before an empty name,
    // facility or component), and a value that is accepted and not used.
    CZQXLogger(ZQXLOG_LEVEL level, wchar_t const* name, bool omitEmpty, unsigned long long unused);
    ~CZQXLogger();
    CZQXLogger(const CZQXLogger&) = delete;
    CZQXLogger& operator=(const CZQXLogger&) = delete;

    // At most ten writers; false (the caller keeps the writer) for a null
    // writer, one registered already, or an eleventh.
    bool RegisterWriter(CZQXLogWriter* writer);

    // Level, facility, component, then the in-house printf's format: in the
    // narrow call "%s" is narrow text and "%S" wide, in the wide call the
    // reverse. Facility and component may be null or empty.
    void Log(ZQXLOG_LEVEL level, char const* facility, char const* component, char const* format, ...);
    void Log(ZQXLOG_LEVEL level, wchar_t const* facility, wchar_t const* component, wchar_t const* format, ...);
    void LogV(ZQXLOG_LEVEL level, char const* facility, char const* component, char const* format, va_list args);
    void LogV(ZQXLOG_LEVEL level, wchar_t const* facility, wchar_t const* component, wchar_t const* format,
              va_list args);

    // The recycled entries waiting for reuse (at most 100), and the entries
    // a writer kept.
    std::uint64_t FreeEntryCount() const;
    std::uint64_t KeptEntryCount() const;

private:
    CZQXLoggerImpl* m_impl;
};

// The process's in-house logger, made and deleted by the log bridge.
extern CZQXLogger* g_pZQXLogger;

// Logs through g_pZQXLogger; nothing while there is none.
void ZQXLog(ZQXLOG_LEVEL level, char const* facility, char const* component, char const* format, ...);
void ZQXLog(ZQXLOG_LEVEL level, wchar_t const* facility, wchar_t const* component, wchar_t const* format, ...);
