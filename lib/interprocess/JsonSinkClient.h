#pragma once

#include "common/logging/ILogger.h"
#include "common/logging/ILoggerSink.h"

#include <cstdint>
#include <memory>
#include <string>

namespace interprocess {

class IDataLink;

// A log sink that forwards every record as one compact JSON object over its
// data link to the endpoint "jsonsink", where another process of the
// installation writes it into its own log. After 20 failed sends in a row it
// drops the link for good. Records of its own data link are not forwarded:
// each send logs a line of its own, and forwarding that line would send and
// log again without end. A receiver that cannot be reached is reported
// once in the client's own name, and again only after it was reached and
// lost, not for every record.
class JsonSinkClient final : public common::ILoggerSink {
public:
    static constexpr const char* kEndpoint = "jsonsink";
    static constexpr std::uint64_t kMaxFailedSends = 20;
    static constexpr std::uint64_t kMaxMessages = 100;
    static constexpr std::uint64_t kMaxMessageSize = 16384;

    explicit JsonSinkClient(std::unique_ptr<IDataLink> dataLink);
    ~JsonSinkClient() override;

    void write(const Record& record, std::uint64_t maxFacilityLength) override;
    void writeNewLine() override;

private:
    std::unique_ptr<IDataLink> _dataLink;
    // The facility under which the data link logs.
    std::string _dataLinkFacility;
    std::uint64_t _failedSends = 0;
    // Its records are not forwarded either: they tell of the receiver.
    std::unique_ptr<common::ILogger> _logger;
    bool _reportedUnreachable = false;
};

}  // namespace interprocess
