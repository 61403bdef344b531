#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace common {
class ILogger;
}  // namespace common

namespace interprocess {

// One message of a data link's queue. On the wire, every integer is
// little-endian and the fields follow each other without gaps:
//   from length (u64), from, to length (u64), to, sync (1 byte), id (i64),
//   toListener (1 byte), ack (1 byte), payload length (u64), payload.
// What sync, id, toListener and ack mean is the business of the layers above.
struct Frame {
    std::string from;
    std::string to;
    bool sync = false;
    std::int64_t id = 0;
    bool toListener = false;
    bool ack = false;
    std::vector<std::uint8_t> payload;
};

// Bytes of a frame besides its two addresses and its payload.
constexpr std::size_t kFrameOverhead = 35;

std::vector<std::uint8_t> packFrame(const Frame& frame);

// A frame's fields as a sender has them, the payload not copied.
struct FrameFields {
    const std::string& from;
    const std::string& to;
    bool sync = false;
    std::int64_t id = 0;
    bool toListener = false;
    bool ack = false;
    const std::vector<std::uint8_t>& payload;
};

// The bytes of the packed frame, and how far into them its payload starts.
std::size_t packedSize(const FrameFields& fields);
std::size_t payloadOffset(const FrameFields& fields);
// Packs at `at`, which has room for packedSize(fields) bytes.
void packFrameAt(const FrameFields& fields, std::uint8_t* at);

// What a received message holds. Unpacking stops after an empty From or To:
// then the flags, the id and the payload were not read (`hasFields` false)
// and keep their defaults.
struct UnpackedFrame {
    Frame frame;
    bool hasFields = false;
};

// Reads a message field by field. A field cut short reads as empty, 0 or
// false, with an error line for each; bytes after the payload are ignored.
UnpackedFrame unpackFrame(const std::uint8_t* data, std::size_t size, const common::ILogger& logger);

}  // namespace interprocess
