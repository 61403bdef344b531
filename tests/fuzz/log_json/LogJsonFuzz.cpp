// A log record, metric record or log event in the JSON form that another
// process sends, read by the serialization framework as the logger does:
// what reads must write a text that reads back the same.
#include "common/logging/ILoggerSink.h"
#include "common/logging/JsonLogEvent.h"
#include "common/metrics/Record.h"
#include "persistence/Json.h"

#include "fuzz/support/FuzzInput.h"

namespace {

// Read, written and read again; false when the first read fails.
template <typename T>
bool readTwice(const std::string& text, T& first, T& second) {
    if (!persistence::json_deserialize(text, first)) {
        return false;
    }
    std::string written;
    fuzzsupport::require(persistence::json_serialize(first, written), "what reads can be written");
    fuzzsupport::require(persistence::json_deserialize(written, second), "what is written reads");
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = fuzzsupport::text(data, size);

    common::ILoggerSink::Record record;
    common::ILoggerSink::Record recordAgain;
    if (readTwice(text, record, recordAgain)) {
        fuzzsupport::require(recordAgain.toString(23) == record.toString(23), "a record reads back the same");
    }

    common::metrics::Record metric;
    common::metrics::Record metricAgain;
    if (readTwice(text, metric, metricAgain)) {
        fuzzsupport::require(metricAgain == metric, "a metric record reads back the same");
    }

    common::JsonLogEvent event;
    common::JsonLogEvent eventAgain;
    readTwice(text, event, eventAgain);
    return 0;
}
