// An HTTP response as the client receives it: the status line, the header
// block, and a body that the response object gunzips when the headers say
// gzip. Headers must come out without line breaks, whatever the bytes (their
// values go on into cookies and redirect targets); a well-formed status line
// leaves for the body exactly what follows the first empty line; and the
// decompressing stream never writes beyond the room it is given, giving the
// same bytes in small steps as in one call.
#include "network/http/AsyncHTTPResponseData.h"
#include "network/http/DecodedHTTPResponse.h"
#include "network/http/Gzip.h"
#include "network/http/PlainHTTPResponse.h"
#include "network/http/StreamBufText.h"

#include "fuzz/support/FuzzInput.h"

#include <algorithm>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

void checkHeaders(const network::HTTPHeaderList& headers) {
    for (const auto& [name, value] : headers) {
        fuzzsupport::require(name.find(':') == std::string::npos, "a header name holds no colon");
        fuzzsupport::require(name.find_first_of("\r\n") == std::string::npos, "a header name holds no line break");
        fuzzsupport::require(value.find_first_of("\r\n") == std::string::npos, "a header value holds no line break");
    }
}

// Inflates in steps of `room` bytes, each into storage of exactly that size,
// as a caller of the raw step would; true when all of the input was taken.
bool inflateInSteps(const Bytes& input, std::size_t room, Bytes& output) {
    compression::GzipDecompressStream stream;
    std::size_t at = 0;
    while (at < input.size()) {
        std::vector<unsigned char> step(room);
        std::size_t consumed = 0;
        std::size_t produced = 0;
        const bool goesOn =
            stream.Process(input.data() + at, input.size() - at, consumed, step.data(), step.size(), produced);
        fuzzsupport::require(consumed <= input.size() - at && produced <= room, "a step stays within what it is given");
        output.insert(output.end(), step.begin(), step.begin() + static_cast<std::ptrdiff_t>(produced));
        at += consumed;
        if (!goesOn || (consumed == 0 && produced == 0)) {
            break;
        }
    }
    return at == input.size();
}

bool isPrefix(const Bytes& shorter, const Bytes& longer) {
    return shorter.size() <= longer.size() && std::equal(shorter.begin(), shorter.end(), longer.begin());
}

void checkGzip(const Bytes& body) {
    compression::ByteBuffer whole;
    const bool wholeTaken = compression::GzipDecompress(body.data(), body.size(), whole);
    const Bytes wholeBytes(whole.begin(), whole.end());

    // The step's room comes from the input, so that small and odd rooms are
    // tried.
    const std::size_t room = body.empty() ? 1 : 1 + body.back() % 61;
    Bytes stepped;
    const bool steppedTaken = inflateInSteps(body, room, stepped);
    fuzzsupport::require(steppedTaken == wholeTaken, "small steps take the input as one call does");
    // A stream cut short gives what it held so far, which may depend on the
    // room; both are then the start of the same data.
    fuzzsupport::require(isPrefix(stepped, wholeBytes) || isPrefix(wholeBytes, stepped),
                         "small steps give the bytes one call gives");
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
        std::make_unique<network::PlainHTTPResponse>(response.TakeHeaders(), std::move(bodyBuffer)));
    decoded.FetchBody();
    fuzzsupport::require(decoded.FetchBody().empty(), "a body is handed over once");
    return 0;
}
