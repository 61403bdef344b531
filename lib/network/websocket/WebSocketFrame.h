#pragma once

#include "network/conversion/CBYTESubBuffer.h"
#include "network/websocket/WebSocketOperationCode.h"

#include <cstdint>
#include <string>

namespace network {

// The wire form of web-socket frames (RFC 6455 section 5.2) as this client
// writes and accepts them.
namespace websocketframe {

// Close codes of a connection the client fails.
constexpr std::uint16_t kProtocolError = 1002;
constexpr std::uint16_t kMessageTooBig = 1009;
// A control frame carries at most this much.
constexpr std::uint64_t kMaxControlPayload = 125;

// Header and masking key of a client frame carrying n bytes: 6 up to 125
// bytes, 8 up to 65535, 14 beyond.
unsigned long ClientHeaderSize(unsigned long n);

// One unfragmented, masked frame of exactly its final size: the payload is
// masked with the key while it is copied in.
CBYTESubBuffer::Storage BuildClientFrame(WebSocketOperationCode opcode, const unsigned char* payload, unsigned long n,
                                         const unsigned char (&key)[4]);

// The same frame in two pieces, for a payload too large to copy cheaply:
// the header with the masking key, and the payload masked where it lies.
CBYTESubBuffer::Storage BuildClientHeader(WebSocketOperationCode opcode, unsigned long n,
                                          const unsigned char (&key)[4]);
void MaskInPlace(unsigned char* payload, unsigned long n, const unsigned char (&key)[4]);

// The first two bytes of a frame.
struct FrameStart {
    std::uint8_t opcode = 0;
    bool masked = false;
    // The low 7 bits of the second byte: the length, or 126 / 127 for an
    // extended length of 2 / 8 bytes.
    std::uint8_t lengthCode = 0;
};
FrameStart ParseFrameStart(const unsigned char (&bytes)[2]);
// The bytes of extended length that follow the first two: 0, 2 or 8.
unsigned ExtendedLengthSize(std::uint8_t lengthCode);
std::uint64_t ReadBigEndian(const unsigned char* bytes, unsigned count);

// The header of a server frame at the start of n bytes read so far, or why
// the client must refuse it. A refusal is found as soon as the bytes that
// show it are there, before the rest of the header.
struct ServerHeader {
    enum class State {
        // More bytes are needed to tell.
        Incomplete,
        Refused,
        Complete,
    };
    State state = State::Incomplete;
    std::uint8_t opcode = 0;
    std::uint64_t length = 0;
    // The header's own bytes.
    unsigned long size = 0;
    // For a refused frame: the close code and the log line's reason.
    std::uint16_t closeCode = 0;
    std::string reason;
};
ServerHeader ParseServerHeader(const unsigned char* bytes, unsigned long n, std::uint64_t maxPayload);

bool IsControl(std::uint8_t opcode);
bool IsKnown(std::uint8_t opcode);

// A close frame's payload: the status code alone.
CBYTESubBuffer::Storage ClosePayload(std::uint16_t code);
// Whether a peer may send a close frame with this payload: empty, or a
// status code that RFC 6455 (and its registry) lets an endpoint send
// (1000 to 1003, 1007 to 1014, 3000 to 4999), with or without a reason.
template <typename Bytes>
bool IsValidClosePayload(const Bytes& payload) {
    if (payload.size() == 0) {
        return true;
    }
    if (payload.size() < 2) {
        return false;
    }
    const unsigned code = (static_cast<unsigned>(payload[0]) << 8) | static_cast<unsigned>(payload[1]);
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

}  // namespace websocketframe

}  // namespace network
