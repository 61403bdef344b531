#include "rc/log/LogWriter.h"

#include "rc/log/LineBreaks.h"
#include "rc/log/LogLevels.h"

namespace rc {

LogWriter::LogWriter() : _logger(common::ILogger::create("ScreenServer")) {}

LogWriter::~LogWriter() = default;

void LogWriter::Registered() {}

bool LogWriter::Unregistered() {
    return false;
}

bool LogWriter::AddEntry(CZQXLogEntry* entry) {
    if (entry == nullptr) {
        return false;
    }
    // A copy: the entry's own text stays as it is, to be reused.
    const CZQXStringA& text = entry->GetUTF8Text();
    _logger->logEntry(programLevelOf(entry->GetLevel()), withoutCrLf(text.CStrSafe(), text.GetLength()));
    // Nothing of the entry is held after the call: the logger may recycle
    // it. Keeping it would pile every line up until shut-down.
    return false;
}

void LogWriter::Flush() {}

bool LogWriter::FlushFinished() {
    return true;
}

std::uint32_t LogWriter::RequiredFormat() {
    return ZQXLOG_FORMAT_UTF8;
}

}  // namespace rc
