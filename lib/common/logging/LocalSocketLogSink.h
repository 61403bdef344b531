#pragma once

#include "common/logging/ILoggerSink.h"

#include <memory>
#include <string>

namespace common {

class ILocalSocketMessageEngine;

// Sends every record of level Debug and above to the logger process as the
// compact JSON text of its log event, one engine write per record. It takes
// records down to Debug whatever the process level is, so the logger process
// gets them even when the role's own file shows only warnings; Trace records
// never leave the process.
class LocalSocketLogSink final : public ILoggerSink {
public:
    // The default session id goes with every event while the sink has no
    // session id of its own (the logger's setSessionId gives it one).
    LocalSocketLogSink(std::shared_ptr<ILocalSocketMessageEngine> engine, std::string defaultSessionId);

    void write(const Record& record, std::uint64_t maxFacilityLength) override;
    void writeNewLine() override;
    // Returns once the records written have left for the logger process, or
    // after the engine's write-out limit.
    void flush() override;

private:
    // Shared with the process's metrics collector.
    std::shared_ptr<ILocalSocketMessageEngine> _engine;
    const std::string _defaultSessionId;
};

}  // namespace common
