#pragma once

#include "MediaTexts.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace zqxmedialib {

// The web socket to the technician's console. Everything runs on the
// library's I/O thread: the calls and the handlers. The handlers are called
// until `ended`, which comes once.
class ConsoleLink : public std::enable_shared_from_this<ConsoleLink> {
public:
    struct Handlers {
        std::function<void()> opened;
        std::function<void(const std::string& text)> text;
        // `closedByConsole`: the console ended with a closing handshake;
        // otherwise the connection failed or broke.
        std::function<void(bool closedByConsole, const std::string& why)> ended;
    };

    ConsoleLink(boost::asio::io_context& io, Handlers handlers);

    void open(const texts::ConsoleEndpoint& endpoint);
    void sendText(std::string text);
    void sendBinary(std::string bytes);
    // A closing handshake of our own; `ended` is not called for it.
    void close();

private:
    struct Outgoing {
        bool binary = false;
        std::string data;
    };

    void onResolved(const boost::system::error_code& error, boost::asio::ip::tcp::resolver::results_type results);
    void onConnected(const boost::system::error_code& error);
    void onHandshake(const boost::system::error_code& error);
    void readNext();
    void onRead(const boost::system::error_code& error, std::size_t size);
    void writeNext();
    void end(bool closedByConsole, const std::string& why);

    boost::asio::ip::tcp::resolver _resolver;
    boost::beast::websocket::stream<boost::beast::tcp_stream> _socket;
    boost::beast::flat_buffer _readBuffer;
    Handlers _handlers;
    texts::ConsoleEndpoint _endpoint;
    std::deque<Outgoing> _outgoing;
    bool _open = false;
    bool _writing = false;
    bool _ended = false;
};

}  // namespace zqxmedialib
