// A log record, metric record or log event in the JSON form that another
// process sends: what reads must write a text that reads back the same.
#include "common/logging/JsonLogEvent.h"
#include "common/logging/LogJson.h"

#include "fuzz/support/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = fuzzsupport::text(data, size);

    common::ILoggerSink::Record record;
    if (common::fromJsonText(text, record)) {
        common::ILoggerSink::Record again;
        fuzzsupport::require(common::fromJsonText(common::toJsonText(record), again),
                             "a record read writes a text that reads");
        fuzzsupport::require(again.toString(23) == record.toString(23), "a record reads back the same");
    }

    common::metrics::Record metric;
    if (common::fromJsonText(text, metric)) {
        common::metrics::Record again;
        fuzzsupport::require(common::fromJsonText(common::toJsonText(metric), again) && again == metric,
                             "a metric record reads back the same");
    }

    common::JsonLogEvent event;
    if (common::fromJsonText(text, event)) {
        common::JsonLogEvent again;
        fuzzsupport::require(common::fromJsonText(common::toJsonText(event), again),
                             "a log event read writes a text that reads");
    }
    return 0;
}
