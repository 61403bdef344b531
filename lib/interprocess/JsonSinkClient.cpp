/*
 * Turns each log record into JSON text and sends it to the receiver synchronously, so the result
 * is known before write returns. That result drives the shared state: a success clears the failure
 * count and the reported flag, a failure raises them until the link is dropped. From then on the
 * null link makes write return at its first test.
 */
#include "interprocess/JsonSinkClient.h"

#include "interprocess/datalink/IDataLink.h"
#include "persistence/Json.h"

namespace interprocess {

// The facility name is read from the member, since the parameter has been moved from by then; this
// relies on _dataLink being declared before _dataLinkFacility.
JsonSinkClient::JsonSinkClient(std::unique_ptr<IDataLink> dataLink)
    : ILoggerSink("JsonSinkClient"),
      _dataLink(std::move(dataLink)),
      _dataLinkFacility("DataLink:" + _dataLink->getName()),
      _logger(common::ILogger::create("JsonSinkClient")) {
    setMinLevel(Level::Debug);
    // The client only sends, and the link keeps its limits for sending even
    // when its own queue cannot be made.
    _dataLink->init(kMaxMessages, kMaxMessageSize);
}

JsonSinkClient::~JsonSinkClient() = default;

void JsonSinkClient::write(const Record& record, std::uint64_t) {
    if (!_dataLink || record._facility == _dataLinkFacility || record._facility == "JsonSinkClient") {
        return;
    }
    std::string text;
    if (!persistence::json_serialize(record, text)) {
        return;
    }
    const std::vector<std::uint8_t> payload(text.begin(), text.end());
    std::string failure;
    if (_dataLink->send(kEndpoint, payload, FrameOptions().synchronous().reportingFailureTo(&failure))) {
        _failedSends = 0;
        _reportedUnreachable = false;
        return;
    }
    if (!_reportedUnreachable) {
        _reportedUnreachable = true;
        _logger->warning("the log receiver '%s' cannot be reached, records stay in this process's own log: %s",
                         kEndpoint, failure.c_str());
    }
    // Failures count only in a row: 19 failures and one success start again at 0, while the
    // twentieth in a row releases the link.
    if (++_failedSends >= kMaxFailedSends) {
        _dataLink.reset();
    }
}

void JsonSinkClient::writeNewLine() {}

}  // namespace interprocess
