#pragma once

#include <functional>
#include <memory>
#include <string>

namespace common {

// One HTTP request and its answer, as the log upload's token request needs it
// of the platform adapter's HTTP query (which lives above this layer). The
// request is a GET that carries its body. Its handlers are called later as
// tasks on the main thread: when the exchange fails, the error handler first
// and then the finished handler with false; otherwise the finished handler
// with true. Releasing the exchange, also from inside one of its handlers,
// means no handler is called after that.
class IHttpExchange {
public:
    struct Error {
        // The server refused the request (Qt's content-access-denied).
        bool accessDenied = false;
        // The name of the adapter's error code, for the log.
        std::string name;
    };
    using ErrorHandler = std::function<void(const Error& error)>;
    using FinishedHandler = std::function<void(bool success)>;

    virtual ~IHttpExchange() = default;

    virtual void setUrl(const std::string& url) = 0;
    virtual void setContentType(const std::string& contentType) = 0;
    virtual void setBody(const std::string& body) = 0;
    virtual void setErrorHandler(ErrorHandler handler) = 0;
    virtual void setFinishedHandler(FinishedHandler handler) = 0;
    // Starts the exchange; returns at once.
    virtual void execute() = 0;
    // The answer's body as received.
    virtual std::string getStringResponse() const = 0;
};

// Makes the exchanges; the platform adapter in a running process.
class IHttpExchangeFactory {
public:
    virtual ~IHttpExchangeFactory() = default;
    virtual std::unique_ptr<IHttpExchange> createExchange() = 0;
};

}  // namespace common
