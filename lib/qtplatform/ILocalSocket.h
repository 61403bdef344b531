#pragma once

#include <chrono>
#include <functional>
#include <string>

// A client of a local socket server, kept connected by the adapter: texts
// written while it is not connected are held and sent once it is, and a lost
// or refused connection is retried every 3 seconds for as long as the object
// exists. A server that runs as neither this process's user nor root is hung
// up on before it gets a text (logged at most once in 30 minutes), and tried
// again like a missing one. Every operation returns at once; the work happens
// on the adapter's Qt thread, where the message handler is called too. Texts
// are UTF-8.
class ILocalSocket {
public:
    using MessageHandler = std::function<void(const std::string& message)>;

    virtual ~ILocalSocket() = default;

    virtual void connectSocket(const std::string& name) = 0;
    virtual void disconnectSocket() = 0;
    virtual void writeData(const std::string& text) = 0;
    // No message is delivered once this returns.
    virtual void resetEventHandlers() = 0;
    // Once this returns, the previous handler is not called any more.
    virtual void setMessageHandler(MessageHandler handler) = 0;
    virtual void flush() = 0;
    // Flushes as flush() does, then waits on the calling thread until every
    // text written before has been handed to the system for the server, or
    // until `limit` has passed; true when all of it went out. A socket that is
    // not connected (its texts wait for a connection, not for this), a server
    // that did not read within the limit of an earlier call and has not read
    // since, or a Qt thread that no longer runs: false, without waiting.
    virtual bool flushAndWait(std::chrono::milliseconds limit) = 0;
};
