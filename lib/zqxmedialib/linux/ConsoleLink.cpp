/*
 * Carries texts and binary messages over one web socket, which is set up in steps: resolve,
 * connect, handshake, then a read loop beside a write queue. Each step starts the next from its
 * completion. The flag _ended is shared by all of them: a completion that finds it set does
 * nothing more, so late results after close or end are harmless. Without a lock, this relies on
 * everything running on one thread.
 */
#include "ConsoleLink.h"

#include <boost/asio/connect.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket/error.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <chrono>
#include <utility>

namespace zqxmedialib {

namespace websocket = boost::beast::websocket;

namespace {

// A console never sends more at once; a larger message ends the connection.
constexpr std::size_t kMaxIncomingMessage = 1024 * 1024;

}  // namespace

ConsoleLink::ConsoleLink(boost::asio::io_context& io, Handlers handlers)
    : _resolver(io), _socket(io), _handlers(std::move(handlers)) {}

void ConsoleLink::open(const texts::ConsoleEndpoint& endpoint) {
    _endpoint = endpoint;
    // Each pending operation holds a shared pointer to the link, so it outlives its last callback.
    // The link must therefore already be owned by a shared_ptr when it is opened.
    _resolver.async_resolve(endpoint.host, std::to_string(endpoint.port),
                            [self = shared_from_this()](const boost::system::error_code& error,
                                                        boost::asio::ip::tcp::resolver::results_type results) {
                                self->onResolved(error, std::move(results));
                            });
}

void ConsoleLink::onResolved(const boost::system::error_code& error,
                             boost::asio::ip::tcp::resolver::results_type results) {
    if (_ended) {
        return;
    }
    if (error) {
        end(false, "the console's host cannot be resolved: " + error.message());
        return;
    }
    // The name resolved to a loopback host is checked again: "localhost" may
    // be given another address by the hosts file.
    for (const auto& entry : results) {
        // One address outside loopback refuses the whole result, even if others would do, because
        // the connect below may try any of them.
        if (!entry.endpoint().address().is_loopback()) {
            end(false, "the console's host is not on this machine");
            return;
        }
    }
    // The ten seconds cover the whole connect over all addresses; running out arrives in
    // onConnected as an error.
    boost::beast::get_lowest_layer(_socket).expires_after(std::chrono::seconds(10));
    boost::beast::get_lowest_layer(_socket).async_connect(
        results, [self = shared_from_this()](const boost::system::error_code& connectError,
                                             const boost::asio::ip::tcp::endpoint&) {
            self->onConnected(connectError);
        });
}

void ConsoleLink::onConnected(const boost::system::error_code& error) {
    if (_ended) {
        return;
    }
    if (error) {
        end(false, "the console cannot be reached: " + error.message());
        return;
    }
    // The stream's own timer is switched off because the web socket's timeouts, set below, take
    // over from here.
    boost::beast::get_lowest_layer(_socket).expires_never();
    // A frame is written as a header and its pixels and answered by the
    // console's acknowledgement: small writes that must not wait for each
    // other.
    boost::system::error_code ignored;
    boost::beast::get_lowest_layer(_socket).socket().set_option(boost::asio::ip::tcp::no_delay(true), ignored);
    _socket.set_option(websocket::stream_base::timeout::suggested(boost::beast::role_type::client));
    _socket.read_message_max(kMaxIncomingMessage);
    // An IPv6 host needs brackets to keep its colons apart from the port's: "::1" with port 8080
    // becomes "[::1]:8080".
    const std::string host = _endpoint.host.find(':') != std::string::npos ? "[" + _endpoint.host + "]"
                                                                           : _endpoint.host;
    _socket.async_handshake(host + ":" + std::to_string(_endpoint.port), _endpoint.target,
                            [self = shared_from_this()](const boost::system::error_code& handshakeError) {
                                self->onHandshake(handshakeError);
                            });
}

void ConsoleLink::onHandshake(const boost::system::error_code& error) {
    if (_ended) {
        return;
    }
    if (error) {
        end(false, "the console refused the web socket: " + error.message());
        return;
    }
    // Set before the handler runs, so a text sent from within it can go out at once. Messages
    // queued before the handshake still go first, and the writeNext below starts them if the
    // handler sent nothing.
    _open = true;
    if (_handlers.opened) {
        _handlers.opened();
    }
    readNext();
    writeNext();
}

void ConsoleLink::readNext() {
    _socket.async_read(_readBuffer, [self = shared_from_this()](const boost::system::error_code& error,
                                                                std::size_t size) { self->onRead(error, size); });
}

void ConsoleLink::onRead(const boost::system::error_code& error, std::size_t /*size*/) {
    if (_ended) {
        return;
    }
    if (error == websocket::error::closed) {
        end(true, "the console closed the connection");
        return;
    }
    if (error) {
        end(false, "the connection to the console broke: " + error.message());
        return;
    }
    const bool text = _socket.got_text();
    std::string message = boost::beast::buffers_to_string(_readBuffer.data());
    // The next read appends to this buffer, so the message just copied out must be removed first.
    _readBuffer.consume(_readBuffer.size());
    if (text && _handlers.text) {
        _handlers.text(message);
    }
    // The text handler may have closed the link, so the flag is looked at again.
    if (!_ended) {
        readNext();
    }
}

void ConsoleLink::sendText(std::string text) {
    _outgoing.push_back(Outgoing{false, std::move(text)});
    writeNext();
}

void ConsoleLink::sendBinary(std::string bytes) {
    _outgoing.push_back(Outgoing{true, std::move(bytes)});
    writeNext();
}

// One write runs at a time, and calls made meanwhile return at once; its completion starts the
// next.
void ConsoleLink::writeNext() {
    if (!_open || _writing || _ended || _outgoing.empty()) {
        return;
    }
    _writing = true;
    _socket.binary(_outgoing.front().binary);
    // The message stays at the front until written, because the socket reads from its memory.
    // Adding to the back of a deque does not move it.
    _socket.async_write(boost::asio::buffer(_outgoing.front().data),
                        [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
                            self->_writing = false;
                            if (self->_ended) {
                                return;
                            }
                            if (error) {
                                self->end(false, "the connection to the console broke: " + error.message());
                                return;
                            }
                            self->_outgoing.pop_front();
                            self->writeNext();
                        });
}

void ConsoleLink::close() {
    if (_ended) {
        return;
    }
    // Set first, so the pending read's completion stays silent. Messages still queued behind a
    // running write are dropped.
    _ended = true;
    _resolver.cancel();
    // Before the handshake is done there is no web socket to close, so the pending step is only
    // cancelled.
    if (!_open) {
        boost::beast::get_lowest_layer(_socket).cancel();
        return;
    }
    // A console that does not answer the close is cut off after a second.
    auto timeouts = websocket::stream_base::timeout::suggested(boost::beast::role_type::client);
    timeouts.handshake_timeout = std::chrono::seconds(1);
    _socket.set_option(timeouts);
    _socket.async_close(websocket::close_code::normal,
                        [self = shared_from_this()](const boost::system::error_code&) {
                            boost::system::error_code ignored;
                            boost::beast::get_lowest_layer(self->_socket).socket().close(ignored);
                        });
}

// The flag is set before the handler is called, so a close from inside it returns at once. Closing
// the socket makes pending operations complete, and they stop at the flag.
void ConsoleLink::end(bool closedByConsole, const std::string& why) {
    if (_ended) {
        return;
    }
    _ended = true;
    _open = false;
    boost::system::error_code ignored;
    boost::beast::get_lowest_layer(_socket).socket().close(ignored);
    if (_handlers.ended) {
        _handlers.ended(closedByConsole, why);
    }
}

}  // namespace zqxmedialib
