#include "common/logging/LocalSocketLogSink.h"

#include "common/localsocket/ILocalSocketMessageEngine.h"
#include "common/logging/JsonLogEvent.h"
#include "common/util/Json.h"

#include <utility>

namespace common {

LocalSocketLogSink::LocalSocketLogSink(std::shared_ptr<ILocalSocketMessageEngine> engine,
                                       std::string defaultSessionId)
    : ILoggerSink("LocalSocketSink"), _engine(std::move(engine)), _defaultSessionId(std::move(defaultSessionId)) {
    setMinLevel(Level::Debug);
    setSendLevel(Level::Debug);
}

void LocalSocketLogSink::write(const Record& record, std::uint64_t /*maxFacilityLength*/) {
    if (static_cast<std::uint32_t>(record._level) < static_cast<std::uint32_t>(*getSendLevel())) {
        return;
    }
    std::string sessionId = getSessionId();
    if (sessionId.empty()) {
        sessionId = _defaultSessionId;
    }
    const JsonLogEvent event(record, sessionId);
    std::string text;
    // An event that cannot be written is dropped: there is nobody to tell.
    if (util::json_serialize(event, text)) {
        _engine->writeDataToSocket(text);
    }
}

void LocalSocketLogSink::writeNewLine() {}

void LocalSocketLogSink::flush() {
    // The logger flushes its sinks as it stops, and the role sends the logger
    // process away right after: the last records must have left by then.
    _engine->flushAndWait(ILocalSocketMessageEngine::kWriteOutLimit);
}

}  // namespace common
