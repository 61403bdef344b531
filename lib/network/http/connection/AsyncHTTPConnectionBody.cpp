// The bodies of unknown length: chunked, and read until the server closes.
#include "network/http/connection/AsyncHTTPConnection.h"

#include "common/logging/ILogger.h"
#include "network/conversion/StreamBufConversions.h"
#include "network/http/connection/BufferedLines.h"
#include "network/url/HexDigit.h"

#include <boost/asio/error.hpp>

#include <algorithm>
#include <limits>
#include <optional>

namespace network {

namespace {

// The hexadecimal size at the start of a chunk-size line (blanks before it
// aside); what follows it, an extension after ";" for one, is ignored.
// Nothing without a digit or for a size past 64 bits.
std::optional<std::uint64_t> chunkSize(const std::string& line) {
    std::size_t at = line.find_first_not_of(" \t");
    std::uint64_t size = 0;
    bool digits = false;
    for (; at < line.size() && detail::hexDigitValue(line[at]) >= 0; ++at) {
        if (size > (std::numeric_limits<std::uint64_t>::max() >> 4)) {
            return std::nullopt;
        }
        size = size * 16 + static_cast<std::uint64_t>(detail::hexDigitValue(line[at]));
        digits = true;
    }
    return digits ? std::optional<std::uint64_t>(size) : std::nullopt;
}

// A rest of a chunk at most this long is read through the receive buffer.
constexpr std::size_t kSmallRest = AsyncHTTPResponseData::kReceiveBufferLimit / 2;

// The first block of a body read until the close; later ones grow with the
// body up to kBodyReadSize.
constexpr std::uint64_t kFirstBlock = 64 * 1024;

using conversion::StreamBufTake;

}  // namespace

void AsyncHTTPConnection::ReadChunkedContent(std::shared_ptr<AsyncHTTPResponseData> response, Callback&& callback) {
    // Chunks already buffered are taken without a read each; a read starts
    // only for a size line not yet complete.
    while (ContainsLineEnd(response->ReceiveBuffer())) {
        if (!TakeChunk(response, callback)) {
            return;
        }
    }
    auto self = shared_from_this();
    AsyncReadUntil(response->ReceiveBuffer(), "\r\n", std::move(callback),
                   [self, response](const boost::system::error_code& error, std::size_t bytes, Callback&& callback) {
                       if (error || bytes == 0) {
                           self->LogFailure("Error while reading HTTP chunk size; reason: ", error,
                                            response->ReceiveBuffer());
                           self->Reset(HTTPStatusCode::TransferFailed, std::move(callback));
                           return;
                       }
                       self->ReadChunkedContent(response, std::move(callback));
                   });
}

bool AsyncHTTPConnection::TakeChunk(const std::shared_ptr<AsyncHTTPResponseData>& response, Callback& callback) {
    auto& buffer = response->ReceiveBuffer();
    const std::optional<std::uint64_t> size = chunkSize(TakeLine(buffer));
    if (!size) {
        _logger->debug("%s", "Wrong chunk size. Chunk size: 0");
        Reset(HTTPStatusCode::TransferFailed, std::move(callback));
        return false;
    }
    if (*size == 0) {
        ReadChunkTrailers(response, std::move(callback));
        return false;
    }
    if (!WithinBodyLimit(response, *size, callback)) {
        return false;
    }
    // The data and the line break after it go straight behind the body's
    // end; the line break is then cut off again.
    const auto data = static_cast<std::size_t>(*size);
    const std::size_t wanted = data + 2;
    auto& part = response->BodyRoom(wanted);
    const std::size_t start = part.size();
    const std::size_t buffered = StreamBufTake(buffer, part.data() + start, wanted);
    if (buffered == wanted) {
        part.resize(start + data);
        return true;
    }
    const std::size_t remaining = wanted - buffered;
    auto self = shared_from_this();
    if (remaining <= kSmallRest) {
        // A small rest comes through the receive buffer, with whatever
        // follows it: one read for the rest and the next size line.
        AsyncRead(buffer, remaining, std::move(callback),
                  [self, response, start, buffered, data, remaining](const boost::system::error_code& error,
                                                                    std::size_t, Callback&& callback) {
                      auto& buffer = response->ReceiveBuffer();
                      if (buffer.size() < remaining) {
                          self->LogFailure("Error while reading chunk of size " + std::to_string(data) +
                                               "; reason: ",
                                           error, buffer);
                          self->Reset(HTTPStatusCode::TransferFailed, std::move(callback));
                          return;
                      }
                      auto& part = response->BodyParts().back();
                      StreamBufTake(buffer, part.data() + start + buffered, remaining);
                      part.resize(start + data);
                      self->ReadChunkedContent(response, std::move(callback));
                  });
        return false;
    }
    AsyncRead(boost::asio::mutable_buffer(part.data() + start + buffered, remaining), std::move(callback),
              [self, response, start, data, remaining](const boost::system::error_code& error, std::size_t bytes,
                                                       Callback&& callback) {
                  if (error && !(error == boost::asio::error::eof && bytes == remaining)) {
                      self->LogFailure("Error while reading chunk of size " + std::to_string(data) + "; reason: ",
                                       error, response->ReceiveBuffer());
                      self->Reset(HTTPStatusCode::TransferFailed, std::move(callback));
                      return;
                  }
                  response->BodyParts().back().resize(start + data);
                  self->ReadChunkedContent(response, std::move(callback));
              });
    return false;
}

void AsyncHTTPConnection::ReadChunkTrailers(std::shared_ptr<AsyncHTTPResponseData> response, Callback&& callback) {
    auto self = shared_from_this();
    ReadLineBlock(response, std::move(callback), "Error while reading the trailers of a chunked body; reason: ",
                  [self, response](Callback&& callback) {
                      // Trailer fields are read to their empty line and
                      // dropped, so the socket is left at the next answer.
                      auto& buffer = response->ReceiveBuffer();
                      buffer.consume(LineBlockLength(buffer));
                      self->Reset(response, std::move(callback));
                  });
}

void AsyncHTTPConnection::ReadVariableSizeContent(std::shared_ptr<AsyncHTTPResponseData> response,
                                                  Callback&& callback) {
    auto& buffer = response->ReceiveBuffer();
    if (!WithinBodyLimit(response, buffer.size(), callback)) {
        return;
    }
    if (buffer.size() != 0) {
        auto& part = response->BodyRoom(buffer.size());
        const std::size_t start = part.size();
        const std::size_t taken = StreamBufTake(buffer, part.data() + start, buffer.size());
        part.resize(start + taken);
    }
    ReadVariableSizeBlock(std::move(response), std::move(callback));
}

void AsyncHTTPConnection::ReadVariableSizeBlock(std::shared_ptr<AsyncHTTPResponseData> response,
                                                Callback&& callback) {
    // Blocks grow with the body, so a short one costs no large room. Near
    // the limit the block is one byte longer than what the limit still
    // allows: a body that fills it is too long, one that ends in it is not.
    const std::uint64_t held = response->BodySize();
    const std::uint64_t allowed = _maxBodySize - held;
    const std::uint64_t grown = std::clamp<std::uint64_t>(held, kFirstBlock, kBodyReadSize);
    const auto block = static_cast<std::size_t>(allowed < grown ? allowed + 1 : grown);
    auto& part = response->BodyRoom(block);
    const std::size_t start = part.size();
    auto self = shared_from_this();
    AsyncRead(boost::asio::mutable_buffer(part.data() + start, block), std::move(callback),
              [self, response, start](const boost::system::error_code& error, std::size_t bytes,
                                      Callback&& callback) {
                  const bool ended = error == boost::asio::error::eof;
                  if (error && !ended) {
                      // Over TLS a close without the server's close-notify
                      // lands here: the body may have been cut off.
                      self->LogFailure("Error while reading variable-size content; reason: ", error,
                                       response->ReceiveBuffer());
                      self->Reset(HTTPStatusCode::TransferFailed, std::move(callback));
                      return;
                  }
                  if (!self->WithinBodyLimit(response, bytes, callback)) {
                      return;
                  }
                  response->BodyParts().back().resize(start + bytes);
                  if (ended) {
                      self->Reset(response, std::move(callback));
                      return;
                  }
                  self->ReadVariableSizeBlock(response, std::move(callback));
              });
}

}  // namespace network
