/*
 * Turns each log call into one formatted line and passes it to the registered writers. The public
 * CZQXLogger only forwards to CZQXLoggerImpl, where LogV filters by level, takes an entry from the
 * free list or the heap, formats it in the caller's character width and converts it if a writer
 * needs the other one. ProcessEntry then keeps, recycles or deletes the entry. One lock guards the
 * writers and both entry lists, and it is held while writers take an entry, so lines reach them
 * one at a time.
 */
#include "inputlib/ZQXLogger.h"

#include <new>

CZQXLogger* g_pZQXLogger = nullptr;

namespace {

constexpr std::uint32_t kMaxWriters = 10;
constexpr std::uint64_t kMaxFreeEntries = 100;

// Each exactly nine characters.
const char* const kNarrowLevelWords[] = {"Emergency", "Alert    ", "Critical ", "Error    ", "Warning  ",
                                   "Notice   ", "Info     ", "Debug    ", "Trace    "};
// Indexed by the level value, so the order must follow ZQXLOG_LEVEL.
const wchar_t* const kWideLevelWords[] = {L"Emergency", L"Alert    ", L"Critical ", L"Error    ", L"Warning  ",
                                          L"Notice   ", L"Info     ", L"Debug    ", L"Trace    "};

// The line pattern and its pieces in each width: time stamp, level word,
// then the name, facility and component, each after its separator.
template <typename CharT>
struct LineForm;

template <>
struct LineForm<char> {
    using Other = wchar_t;
    // Seven strings follow the time: the level word, then a separator and a part for each of name,
    // facility and component. The arguments in LogV must keep this order and number.
    static constexpr const char* kPrefix = "%04u-%02u-%02u %02u:%02u:%02u.%03u - %s%s%S%s%s%s%s - ";
    static constexpr const char* kSeparator = " - ";
    static constexpr const char* kLineEnd = "\r\n";
    static constexpr const char* const* kLevelWords = kNarrowLevelWords;
    static constexpr std::uint32_t kOtherFormat = ZQXLOG_FORMAT_WIDE;
};

template <>
struct LineForm<wchar_t> {
    using Other = char;
    static constexpr const wchar_t* kPrefix = L"%04u-%02u-%02u %02u:%02u:%02u.%03u - %s%s%s%s%s%s%s - ";
    static constexpr const wchar_t* kSeparator = L" - ";
    static constexpr const wchar_t* kLineEnd = L"\r\n";
    static constexpr const wchar_t* const* kLevelWords = kWideLevelWords;
    static constexpr std::uint32_t kOtherFormat = ZQXLOG_FORMAT_UTF8;
};

template <typename CharT>
bool isEmpty(const CharT* text) {
    return text == nullptr || text[0] == CharT(0);
}

}  // namespace

// Writers are only added until destruction, so the first m_writerCount slots of m_writers are
// filled without gaps.
class CZQXLoggerImpl {
public:
    CZQXLoggerImpl(CZQXLogger* owner, ZQXLOG_LEVEL level, wchar_t const* name, bool omitEmpty)
        : m_name(name), m_level(level), m_omitEmpty(omitEmpty), m_owner(owner) {}

    // Writers go before the entries, so a writer can still read what it kept while Unregistered
    // and its destructor run. The lock is not taken, so no other thread may be logging by then.
    ~CZQXLoggerImpl() {
        for (std::uint64_t i = 0; i < m_writerCount; ++i) {
            m_writers[i]->Unregistered();
            delete m_writers[i];
        }
        FreeList(m_free);
        FreeList(m_kept);
    }

    bool RegisterWriter(CZQXLogWriter* writer) {
        if (writer == nullptr || writer->m_logger != nullptr) {
            return false;
        }
        {
            // This block ends the lock before Registered is called.
            CZQXLock lock(&m_lock, true);
            if (m_writerCount == kMaxWriters) {
                return false;
            }
            // Finds the lowest unused bit: with ids 1 and 2 taken, m_usedIds is 3 and the third
            // writer gets 4. Shifting past bit 31 gives 0, which means that no id is left.
            std::uint32_t id = 1;
            while (id != 0 && (m_usedIds & id) != 0) {
                id <<= 1;
            }
            if (id == 0) {
                return false;
            }
            m_writers[m_writerCount++] = writer;
            m_requiredFormats |= writer->RequiredFormat();
            writer->m_logger = m_owner;
            writer->m_id = id;
            m_usedIds |= id;
        }
        writer->Registered();
        return true;
    }

    // One line in the call's own width; a writer that wants the other width
    // gets a converted copy.
    template <typename CharT>
    void LogV(ZQXLOG_LEVEL level, CharT const* facility, CharT const* component, CharT const* format,
              va_list args) {
        using Form = LineForm<CharT>;
        // Tested before an entry is taken, so a filtered call costs neither the lock nor any
        // formatting.
        if (!Passes(level)) {
            return;
        }
        CZQXLogEntry* entry = NewEntry();
        if (entry == nullptr) {
            return;
        }
        // NewEntry has released the lock again; here it is held until the writers are done. The
        // time is read under it, so entries reach the writers in the order their times were read.
        CZQXLock lock(&m_lock, true);
        entry->m_time.Conv(CZQXTime(true));
        entry->m_level = level;
        auto& text = TextOf(*entry, CharT());
        const CZQXTimeEx& t = entry->m_time;
        // The name is wide: "%S" in the narrow pattern, "%s" in the wide one.
        text.Format(Form::kPrefix, t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds,
                    Form::kLevelWords[level], Separator(m_name.IsEmpty(), Form::kSeparator), m_name.CStrSafe(),
                    Separator(isEmpty(facility), Form::kSeparator), facility,
                    Separator(isEmpty(component), Form::kSeparator), component);
        // The argument list can be walked only once, so the message is formatted in one width and
        // the finished line is converted.
        text.CatFormatV(format, args);
        text.Cat(Form::kLineEnd);
        // With only wide writers, a narrow call fills both texts and a wide call just the wide
        // one.
        if ((m_requiredFormats & Form::kOtherFormat) != 0) {
            TextOf(*entry, typename LineForm<CharT>::Other()).SetUTF8(text);
        }
        ProcessEntry(entry);
    }

    std::uint64_t FreeEntryCount() const {
        CZQXLock lock(&m_lock, true);
        return m_freeCount;
    }

    // Walks the whole kept list under the lock, so logging waits longer the more entries are kept.
    std::uint64_t KeptEntryCount() const {
        CZQXLock lock(&m_lock, true);
        std::uint64_t count = 0;
        for (const CZQXLogEntry* e = m_kept; e != nullptr; e = e->m_next) {
            ++count;
        }
        return count;
    }

private:
    // A logger level of ZQXLOG_WARNING (4) lets 0 to 4 through and stops 5. The test against
    // ZQXLOG_TRACE keeps the index into the nine level words in range even if m_level is set
    // higher.
    bool Passes(ZQXLOG_LEVEL level) const { return level <= ZQXLOG_TRACE && level <= m_level; }

    // With the omit-empty flag, no separator stands before an empty part.
    template <typename CharT>
    const CharT* Separator(bool partIsEmpty, const CharT* separator) const {
        // Static, since the caller uses the returned pointer after this method ends.
        static const CharT none[1] = {CharT(0)};
        return m_omitEmpty && partIsEmpty ? none : separator;
    }

    // The unnamed second argument picks the overload by character type, so the LogV template can
    // reach the text of either width.
    static CZQXStringA& TextOf(CZQXLogEntry& entry, char) { return entry.m_utf8Text; }
    static CZQXStringW& TextOf(CZQXLogEntry& entry, wchar_t) { return entry.m_wideText; }

    // A recycled entry keeps its text buffers, which the formatting reuses.
    CZQXLogEntry* NewEntry() {
        {
            // The lock covers only the list; a new entry is allocated after its release. If that
            // fails the answer is null and LogV drops the line.
            CZQXLock lock(&m_lock, true);
            if (m_free != nullptr) {
                CZQXLogEntry* entry = m_free;
                m_free = entry->m_next;
                entry->m_next = nullptr;
                entry->m_keptBy = 0;
                --m_freeCount;
                return entry;
            }
        }
        return new (std::nothrow) CZQXLogEntry();
    }

    // Needs the lock held. Each writer is offered the entry even after another has kept it, and
    // m_keptBy collects the ids of the keepers: writers 1 and 4 give 5. A single bit is enough to
    // hold the entry until the logger is destroyed.
    void ProcessEntry(CZQXLogEntry* entry) {
        for (std::uint64_t i = 0; i < m_writerCount; ++i) {
            if (m_writers[i]->AddEntry(entry)) {
                entry->m_keptBy |= m_writers[i]->m_id;
            }
        }
        if (entry->m_keptBy != 0) {
            entry->m_previous = m_keptLast;
            entry->m_next = nullptr;
            if (m_keptLast != nullptr) {
                m_keptLast->m_next = entry;
            } else {
                m_kept = entry;
            }
            m_keptLast = entry;
        } else if (m_freeCount < kMaxFreeEntries) {
            // The newest free entry is reused first. With kMaxFreeEntries already waiting, the
            // entry is deleted instead.
            entry->m_next = m_free;
            m_free = entry;
            ++m_freeCount;
        } else {
            delete entry;
        }
    }

    static void FreeList(CZQXLogEntry* entry) {
        while (entry != nullptr) {
            // Read before the delete, which takes the link with it.
            CZQXLogEntry* next = entry->m_next;
            delete entry;
            entry = next;
        }
    }

    CZQXCriticalSection m_lock;
    CZQXStringW m_name;
    ZQXLOG_LEVEL m_level;
    bool m_omitEmpty;
    std::uint32_t m_requiredFormats = 0;
    std::uint32_t m_usedIds = 0;
    CZQXLogWriter* m_writers[kMaxWriters] = {};
    std::uint64_t m_writerCount = 0;
    CZQXLogEntry* m_free = nullptr;
    std::uint64_t m_freeCount = 0;
    // Kept entries in logging order, linked both ways; m_keptLast lets a new one be appended
    // without a walk.
    CZQXLogEntry* m_kept = nullptr;
    CZQXLogEntry* m_keptLast = nullptr;
    CZQXLogger* m_owner;
};

// If the allocation fails, m_impl is null: log calls then do nothing, RegisterWriter answers false
// and both counts are 0.
CZQXLogger::CZQXLogger(ZQXLOG_LEVEL level, wchar_t const* name, bool omitEmpty, unsigned long long /*unused*/)
    : m_impl(new (std::nothrow) CZQXLoggerImpl(this, level, name, omitEmpty)) {}

CZQXLogger::~CZQXLogger() {
    delete m_impl;
}

bool CZQXLogger::RegisterWriter(CZQXLogWriter* writer) {
    return m_impl != nullptr && m_impl->RegisterWriter(writer);
}

// The character type of the arguments selects the LogV overload, and with it the width in which
// the line is formatted.
void CZQXLogger::Log(ZQXLOG_LEVEL level, char const* facility, char const* component, char const* format, ...) {
    va_list args;
    va_start(args, format);
    LogV(level, facility, component, format, args);
    va_end(args);
}

void CZQXLogger::Log(ZQXLOG_LEVEL level, wchar_t const* facility, wchar_t const* component, wchar_t const* format,
                     ...) {
    va_list args;
    va_start(args, format);
    LogV(level, facility, component, format, args);
    va_end(args);
}

void CZQXLogger::LogV(ZQXLOG_LEVEL level, char const* facility, char const* component, char const* format,
                      va_list args) {
    if (m_impl != nullptr) {
        m_impl->LogV(level, facility, component, format, args);
    }
}

void CZQXLogger::LogV(ZQXLOG_LEVEL level, wchar_t const* facility, wchar_t const* component, wchar_t const* format,
                      va_list args) {
    if (m_impl != nullptr) {
        m_impl->LogV(level, facility, component, format, args);
    }
}

std::uint64_t CZQXLogger::FreeEntryCount() const {
    return m_impl == nullptr ? 0 : m_impl->FreeEntryCount();
}

std::uint64_t CZQXLogger::KeptEntryCount() const {
    return m_impl == nullptr ? 0 : m_impl->KeptEntryCount();
}

namespace {

// The process's logger as it is at the call; none, no line.
template <typename CharT>
void logThroughTheProcessLogger(ZQXLOG_LEVEL level, CharT const* facility, CharT const* component,
                                CharT const* format, va_list args) {
    // Read once, so that the test and the call use the same pointer. The logger must stay alive
    // until LogV returns.
    CZQXLogger* logger = g_pZQXLogger;
    if (logger != nullptr) {
        logger->LogV(level, facility, component, format, args);
    }
}

}  // namespace

void ZQXLog(ZQXLOG_LEVEL level, char const* facility, char const* component, char const* format, ...) {
    va_list args;
    va_start(args, format);
    logThroughTheProcessLogger(level, facility, component, format, args);
    va_end(args);
}

void ZQXLog(ZQXLOG_LEVEL level, wchar_t const* facility, wchar_t const* component, wchar_t const* format, ...) {
    va_list args;
    va_start(args, format);
    logThroughTheProcessLogger(level, facility, component, format, args);
    va_end(args);
}
