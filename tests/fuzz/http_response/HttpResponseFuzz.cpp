// An HTTP response as the client receives it: the status line, the header
// block, and a body that the response object gunzips when the headers say
// gzip. Headers must come out without line breaks, whatever the bytes (their
// values go on into cookies and redirect targets); a well-formed status line
// leaves for the body exactly what follows the first empty line; and the
// body decompresses as zlib itself reads it, in one call (which wants the
// stream's end) or in small steps, no step writing beyond the room it is
// given.
#include "network/http/AsyncHTTPResponseData.h"
#include "network/http/DecodedHTTPResponse.h"
#include "network/http/Gzip.h"
#include "network/http/PlainHTTPResponse.h"
#include "network/http/StreamBufText.h"

#include "fuzz/support/FuzzInput.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// The connection's limit of a body held in memory, smaller here: the run's
// memory is bounded.
constexpr std::uint64_t kDecodedLimit = std::uint64_t(16) << 20;

void checkHeaders(const network::HTTPHeaderList& headers) {
    for (const auto& [name, value] : headers) {
        fuzzsupport::require(name.find(':') == std::string::npos, "a header name holds no colon");
        fuzzsupport::require(name.find_first_of("\r\n") == std::string::npos, "a header name holds no line break");
        fuzzsupport::require(value.find_first_of("\r\n") == std::string::npos, "a header value holds no line break");
    }
}

// What zlib itself reads from the input, given at once with all the room
// it can need: the bytes, and whether the input was all taken without a
// failure (a stream cut short is taken, bytes after its end are not), and
// whether the stream reached its end.
struct Inflated {
    Bytes bytes;
    bool taken = false;
    bool ended = false;
};

Inflated inflateAtOnce(const Bytes& input) {
    // Deflate expands at most 1032 times.
    Bytes room(input.size() * 1032 + 1024);
    z_stream stream{};
    inflateInit2(&stream, 31);
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = room.data();
    stream.avail_out = static_cast<uInt>(room.size());
    int result = Z_OK;
    while (result == Z_OK) {
        result = inflate(&stream, Z_NO_FLUSH);
    }
    Inflated inflated;
    inflated.taken = stream.avail_in == 0 && (result == Z_STREAM_END || result == Z_BUF_ERROR);
    inflated.ended = result == Z_STREAM_END;
    inflated.bytes.assign(room.begin(), room.begin() + static_cast<std::ptrdiff_t>(stream.total_out));
    inflateEnd(&stream);
    return inflated;
}

// The raw step in rooms of `room` bytes, each in storage of exactly that
// size, so that a step that writes beyond its room is caught; fed as the
// buffer form feeds it.
Inflated inflateInSteps(const Bytes& input, std::size_t room) {
    compression::GzipDecompressStream stream;
    Inflated inflated;
    std::vector<unsigned char> step(room);
    std::size_t at = 0;
    bool roomFilled = false;
    while (at < input.size() || roomFilled) {
        std::size_t consumed = 0;
        std::size_t produced = 0;
        const bool goesOn =
            stream.Process(input.data() + at, input.size() - at, consumed, step.data(), step.size(), produced);
        fuzzsupport::require(consumed <= input.size() - at && produced <= room, "a step stays within what it is given");
        inflated.bytes.insert(inflated.bytes.end(), step.begin(), step.begin() + static_cast<std::ptrdiff_t>(produced));
        at += consumed;
        if (!goesOn) {
            inflated.taken = at == input.size() && (consumed != 0 || produced != 0);
            return inflated;
        }
        if (consumed == 0 && produced == 0) {
            break;
        }
        roomFilled = produced == room;
    }
    inflated.taken = at == input.size();
    return inflated;
}

bool isPrefix(const Bytes& shorter, const Bytes& longer) {
    return shorter.size() <= longer.size() && std::equal(shorter.begin(), shorter.end(), longer.begin());
}

// A read that takes the input gives what zlib gives; one that fails gives a
// part of it (the failing step's own output is not kept).
void checkAgainst(const Inflated& reference, const Inflated& read, const char* sameVerdict, const char* sameBytes) {
    fuzzsupport::require(read.taken == reference.taken, sameVerdict);
    fuzzsupport::require(read.taken ? read.bytes == reference.bytes : isPrefix(read.bytes, reference.bytes), sameBytes);
}

void checkGzip(const Bytes& body) {
    const Inflated reference = inflateAtOnce(body);

    compression::ByteBuffer whole;
    Inflated oneCall;
    oneCall.taken = compression::GzipDecompress(body.data(), body.size(), whole);
    oneCall.bytes.assign(whole.begin(), whole.end());
    // The buffer form wants the whole stream: one cut short fails, with
    // what it held.
    Inflated wholeStream = reference;
    wholeStream.taken = reference.taken && (reference.ended || body.empty());
    checkAgainst(wholeStream, oneCall, "the buffer form takes the input as zlib does",
                 "the buffer form gives the bytes zlib gives");

    // The room comes from the input, so that small and odd rooms are tried,
    // in at most a few thousand steps.
    const std::size_t room =
        std::max<std::size_t>(body.empty() ? 1 : 1 + body.back() % 61, reference.bytes.size() / 4096 + 1);
    checkAgainst(reference, inflateInSteps(body, room), "small steps take the input as zlib does",
                 "small steps give the bytes zlib gives");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string received = fuzzsupport::text(data, size);
    network::URL url;
    network::ParseURL("https://h.example/r", url);
    network::AsyncHTTPResponseData response(url);
    testsupport::appendText(response.ReceiveBuffer(), received);

    const bool valid = response.ParseStatusLine();
    if (valid) {
        fuzzsupport::require(response.GetStatus() >= 100 && response.GetStatus() <= 999, "a status has three digits");
    }
    response.ParseHeaders();
    checkHeaders(response.GetHeaders());

    const std::string unread = testsupport::readableText(response.ReceiveBuffer());
    const std::size_t lineEnd = received.find('\n');
    const std::size_t blockEnd = received.find("\r\n\r\n");
    if (valid && lineEnd != std::string::npos && lineEnd > 0 && received[lineEnd - 1] == '\r' &&
        blockEnd != std::string::npos) {
        fuzzsupport::require(unread == received.substr(blockEnd + 4), "the body is what follows the first empty line");
    }

    Bytes body(unread.begin(), unread.end());
    checkGzip(body);

    network::IHTTPResponse::Body bodyBuffer;
    bodyBuffer.assign_from_range(body.data(), body.data() + body.size());
    network::DecodedHTTPResponse decoded(
        std::make_unique<network::PlainHTTPResponse>(response.TakeHeaders(), std::move(bodyBuffer)), kDecodedLimit);
    decoded.FetchBody();
    fuzzsupport::require(decoded.FetchBody().empty(), "a body is handed over once");
    return 0;
}
