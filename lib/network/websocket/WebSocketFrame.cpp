/*
 * Builds the masked frames a client sends and parses the headers a server sends, keeping no state
 * between calls. On the way out, ClientHeaderSize fixes the layout, writeClientHeader fills it and
 * copyMasked masks the payload behind it. BuildClientHeader and MaskInPlace give the same bytes in
 * two pieces, provided both get the same length and key. On the way in, ParseServerHeader starts
 * again at the frame's first byte on each call, so after Incomplete the caller keeps its bytes and
 * calls again with more.
 */
#include "network/websocket/WebSocketFrame.h"

#include "network/conversion/MemoryArea.h"

#include <cstring>

namespace network::websocketframe {

namespace {

constexpr unsigned char kFin = 0x80;
constexpr unsigned char kMask = 0x80;
constexpr unsigned long kLargestShortLength = 125;
constexpr unsigned long kLargestTwoByteLength = 65535;

// The most significant byte goes first: 300 in 2 bytes is 0x01, 0x2C. count must not exceed 8, the
// size of the local array.
void writeBigEndian(persistence::MemoryWriter& writer, std::uint64_t value, unsigned count) {
    unsigned char bytes[8];
    for (unsigned i = 0; i < count; ++i) {
        bytes[i] = static_cast<unsigned char>(value >> (8 * (count - 1 - i)));
    }
    writer.write(bytes, count);
}

// XORs the payload with the key while copying it, eight bytes at a time.
void copyMasked(unsigned char* out, const unsigned char* in, unsigned long n, const unsigned char (&key)[4]) {
    unsigned char pattern[8];
    for (unsigned i = 0; i < 8; ++i) {
        pattern[i] = key[i % 4];
    }
    // The key is repeated in memory order and loaded with memcpy, so the wide XOR matches the
    // bytewise one on either endianness and needs no alignment.
    std::uint64_t wideKey;
    std::memcpy(&wideKey, pattern, sizeof(wideKey));
    unsigned long i = 0;
    // Each word is read in full before it is written, so out may equal in, as MaskInPlace
    // requires.
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, in + i, sizeof(word));
        word ^= wideKey;
        std::memcpy(out + i, &word, sizeof(word));
    }
    // i is a multiple of 8 here, so the key stays in phase: with n = 13 the tail covers bytes 8 to
    // 12 with key[0] to key[3], then key[0].
    for (; i < n; ++i) {
        out[i] = in[i] ^ key[i % 4];
    }
}

// The header and masking key of a client frame carrying n bytes, written at
// out, which has room for ClientHeaderSize(n) bytes.
void writeClientHeader(unsigned char* out, WebSocketOperationCode opcode, unsigned long n,
                       const unsigned char (&key)[4]) {
    persistence::MemoryWriter writer(out, ClientHeaderSize(n));
    const unsigned char first = kFin | static_cast<unsigned char>(opcode);
    writer.write(&first, 1);
    // These branches must agree with ClientHeaderSize, which sized the buffer. A binary frame of
    // 300 bytes starts 0x82, 0xFE, 0x01, 0x2C, and the key makes it 8 bytes.
    if (n <= kLargestShortLength) {
        const unsigned char second = kMask | static_cast<unsigned char>(n);
        writer.write(&second, 1);
    } else if (n <= kLargestTwoByteLength) {
        const unsigned char second = kMask | 126;
        writer.write(&second, 1);
        writeBigEndian(writer, n, 2);
    } else {
        const unsigned char second = kMask | 127;
        writer.write(&second, 1);
        writeBigEndian(writer, n, 8);
    }
    writer.write(key, 4);
}

ServerHeader refused(std::uint16_t closeCode, std::string reason) {
    ServerHeader header;
    header.state = ServerHeader::State::Refused;
    header.closeCode = closeCode;
    header.reason = std::move(reason);
    return header;
}

}  // namespace

// Two fixed bytes, 0, 2 or 8 of extended length, and four of key.
unsigned long ClientHeaderSize(unsigned long n) {
    if (n <= kLargestShortLength) {
        return 6;
    }
    return n <= kLargestTwoByteLength ? 8 : 14;
}

CBYTESubBuffer::Storage BuildClientFrame(WebSocketOperationCode opcode, const unsigned char* payload, unsigned long n,
                                         const unsigned char (&key)[4]) {
    const unsigned long header = ClientHeaderSize(n);
    CBYTESubBuffer::Storage frame(header + n);
    writeClientHeader(frame.data(), opcode, n, key);
    copyMasked(frame.data() + header, payload, n, key);
    return frame;
}

CBYTESubBuffer::Storage BuildClientHeader(WebSocketOperationCode opcode, unsigned long n,
                                          const unsigned char (&key)[4]) {
    CBYTESubBuffer::Storage header(ClientHeaderSize(n));
    writeClientHeader(header.data(), opcode, n, key);
    return header;
}

void MaskInPlace(unsigned char* payload, unsigned long n, const unsigned char (&key)[4]) {
    copyMasked(payload, payload, n, key);
}

FrameStart ParseFrameStart(const unsigned char (&bytes)[2]) {
    FrameStart start;
    start.opcode = bytes[0] & 0x0F;
    start.masked = (bytes[1] & kMask) != 0;
    start.lengthCode = bytes[1] & 0x7F;
    return start;
}

unsigned ExtendedLengthSize(std::uint8_t lengthCode) {
    if (lengthCode == 126) {
        return 2;
    }
    return lengthCode == 127 ? 8 : 0;
}

std::uint64_t ReadBigEndian(const unsigned char* bytes, unsigned count) {
    std::uint64_t value = 0;
    for (unsigned i = 0; i < count; ++i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

ServerHeader ParseServerHeader(const unsigned char* bytes, unsigned long n, std::uint64_t maxPayload) {
    persistence::MemoryReader reader(bytes, n);
    unsigned char first[2];
    if (!reader.read(first, sizeof(first))) {
        return {};
    }
    const FrameStart start = ParseFrameStart(first);
    if (start.masked) {
        return refused(kProtocolError, "Masked web socket frame from the server");
    }
    if (!IsKnown(start.opcode)) {
        return refused(kProtocolError, "Web socket frame with the reserved opcode " + std::to_string(start.opcode));
    }
    // Length codes 126 and 127 exceed the limit too, so a control frame with an extended length is
    // refused before that length is read.
    if (IsControl(start.opcode) && start.lengthCode > kMaxControlPayload) {
        return refused(kProtocolError, "Web socket control frame longer than 125 bytes");
    }
    ServerHeader header;
    header.opcode = start.opcode;
    header.length = start.lengthCode;
    const unsigned count = ExtendedLengthSize(start.lengthCode);
    if (count != 0) {
        unsigned char extended[8];
        // A fresh header goes back, not the half-filled one, so Incomplete carries no opcode or
        // length.
        if (!reader.read(extended, count)) {
            return {};
        }
        header.length = ReadBigEndian(extended, count);
        // Tested before the size limit, which such a length would normally exceed as well, so the
        // close code is 1002 and not 1009.
        if (count == 8 && (header.length >> 63) != 0) {
            return refused(kProtocolError, "Web socket frame length with its most significant bit set");
        }
        if (header.length > maxPayload) {
            return refused(kMessageTooBig, "Web socket frame of " + std::to_string(header.length) +
                                               " bytes exceeds the limit of " + std::to_string(maxPayload) + " bytes");
        }
    }
    // Complete speaks of the header alone; the payload may still be on its way. It starts at this
    // offset: 2, 4 or 10, as a server frame has no key.
    header.size = reader.consumed();
    header.state = ServerHeader::State::Complete;
    return header;
}

bool IsControl(std::uint8_t opcode) {
    return (opcode & 0x08) != 0;
}

// Leaves out 3 to 7 and 11 to 15, which the protocol reserves.
bool IsKnown(std::uint8_t opcode) {
    return opcode <= 2 || (opcode >= 8 && opcode <= 10);
}

CBYTESubBuffer::Storage ClosePayload(std::uint16_t code) {
    CBYTESubBuffer::Storage payload(2);
    // High byte first: 1002 becomes 0x03, 0xEA.
    payload[0] = static_cast<unsigned char>(code >> 8);
    payload[1] = static_cast<unsigned char>(code);
    return payload;
}

}  // namespace network::websocketframe
