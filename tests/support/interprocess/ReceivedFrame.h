#pragma once

#include "interprocess/datalink/IDataLink.h"

#include <cstdint>
#include <optional>
#include <string>

namespace testsupport {

// What one receive of a data link gave: ok and the frame's fields when it
// gave a frame.
struct ReceivedFrame {
    bool ok = false;
    std::string payload;
    std::string from;
    bool sync = false;
    std::int64_t id = 0;
    bool toListener = false;
    bool ack = false;
};

inline ReceivedFrame receiveFrame(interprocess::IDataLink& link) {
    ReceivedFrame r;
    if (const std::optional<interprocess::Frame> frame = link.receive()) {
        r.ok = true;
        r.payload.assign(frame->payload.begin(), frame->payload.end());
        r.from = frame->from;
        r.sync = frame->sync;
        r.id = frame->id;
        r.toListener = frame->toListener;
        r.ack = frame->ack;
    }
    return r;
}

}  // namespace testsupport
