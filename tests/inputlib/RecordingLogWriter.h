/*
 * Gives tests a log writer that copies what it receives into a record owned by the test. The
 * logger calls it for each entry, and it stores the level and the text in the requested forms.
 * Registrations, removals and deletions are counted in the same record, so they can be checked
 * after the logger has deleted the writer. One mutex in the record guards the writer's updates.
 */
#pragma once

#include "inputlib/ZQXLogger.h"

#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

// An in-house log writer that records the text of every entry in the form
// it asks for, and keeps entries when told to.
class RecordingLogWriter : public CZQXLogWriter {
public:
    struct Shared {
        std::mutex mutex;
        std::vector<std::string> lines;
        std::vector<std::wstring> wideLines;
        std::vector<ZQXLOG_LEVEL> levels;
        int registered = 0;
        int unregistered = 0;
        int deleted = 0;
    };

    // The record outlives the writer, which the logger deletes.
    RecordingLogWriter(Shared& shared, std::uint32_t format, bool keep = false)
        : _shared(shared), _format(format), _keep(keep) {}
    ~RecordingLogWriter() override {
        std::lock_guard<std::mutex> lock(_shared.mutex);
        ++_shared.deleted;
    }

    void Registered() override {
        std::lock_guard<std::mutex> lock(_shared.mutex);
        ++_shared.registered;
    }
    bool Unregistered() override {
        std::lock_guard<std::mutex> lock(_shared.mutex);
        ++_shared.unregistered;
        return false;
    }
    bool AddEntry(CZQXLogEntry* entry) override {
        std::lock_guard<std::mutex> lock(_shared.mutex);
        if ((_format & ZQXLOG_FORMAT_UTF8) != 0) {
            // The length is passed along, so the copy does not end at an embedded NUL.
            _shared.lines.emplace_back(entry->GetUTF8Text().CStrSafe(), entry->GetUTF8Text().GetLength());
        }
        if ((_format & ZQXLOG_FORMAT_WIDE) != 0) {
            _shared.wideLines.emplace_back(entry->GetWideText().CStrSafe(), entry->GetWideText().GetLength());
        }
        _shared.levels.push_back(entry->GetLevel());
        // True asks the logger to hold on to the entry, false gives it back for reuse.
        return _keep;
    }
    void Flush() override {}
    bool FlushFinished() override { return true; }
    std::uint32_t RequiredFormat() override { return _format; }

private:
    Shared& _shared;
    std::uint32_t _format;
    bool _keep;
};

}  // namespace testsupport
