#pragma once

#include "interprocess/datalink/IDataLink.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// What one receive of a data link gave, with the out-parameters as the call
// left them.
struct ReceivedFrame {
    bool ok = false;
    std::string payload;
    std::string from;
    bool sync = false;
    std::int64_t id = 0;
    bool toListener = false;
    bool ack = false;
};

// One receive; the out-parameters start from `start`, so a test can see
// which ones the call left alone.
inline ReceivedFrame receiveFrame(interprocess::IDataLink& link, ReceivedFrame start = {}) {
    ReceivedFrame r = std::move(start);
    std::vector<std::uint8_t> payload(r.payload.begin(), r.payload.end());
    r.ok = link.receive(payload, r.from, r.sync, r.id, r.toListener, r.ack, false);
    r.payload.assign(payload.begin(), payload.end());
    return r;
}

}  // namespace testsupport
