#pragma once

#include <functional>
#include <string>

// A local socket server of the adapter: it listens under its name, hands every
// text a client sends to one message handler (on the adapter's Qt thread) and
// writes each outgoing text to every connected client. Texts are UTF-8.
class ILocalSocketServer {
public:
    using MessageHandler = std::function<void(const std::string& message)>;

    virtual ~ILocalSocketServer() = default;

    // No message is delivered once this returns.
    virtual void resetEventHandlers() = 0;
    virtual void setMessageHandler(MessageHandler handler) = 0;
    virtual void writeData(const std::string& data) = 0;
};
