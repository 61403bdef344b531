#pragma once

#include "network/async/EventLoopAsyncService.h"
#include "network/http/connection/AsyncHTTPConnection.h"
#include "network/http/pool/AsyncHTTPConnectionPool.h"

#include <boost/asio/post.hpp>

#include <memory>
#include <string>
#include <vector>

namespace network {

// What the pool handed to its connections, in order: one entry per
// exchange, ended by the test with an answer. It must outlive the pool: the
// callbacks it holds hold the pool.
struct ExchangeLog {
    enum class Kind { Plain, Request, Transfer };

    struct Exchange {
        int connection = 0;
        std::string url;
        Kind kind = Kind::Plain;
        IHTTPConnection::Callback callback;
    };

    std::vector<Exchange> exchanges;
    // Per connection (numbered from 0 in creation order).
    std::vector<int> closes;
    std::vector<int> aborts;
    std::vector<bool> socketGone;
};

// A pooled connection that never reaches a network: it records what it is
// asked to do; Abort ends its running exchange as a real one would, with a
// transfer failure.
class ScriptedConnection final : public AsyncHTTPConnection {
public:
    ScriptedConnection(std::shared_ptr<AsyncService> service, ExchangeLog& log, int number)
        : AsyncHTTPConnection(service, nullptr, nullptr, nullptr),
          _service(std::move(service)),
          _log(log),
          _number(number) {}

    using AsyncHTTPConnection::SubmitRequest;
    using AsyncHTTPConnection::TransferFile;

    void Submit(std::string url, Callback&& callback) override {
        record(std::move(url), ExchangeLog::Kind::Plain, std::move(callback));
    }
    void SubmitRequest(std::string url, std::shared_ptr<AsyncHTTPRequest>, Callback&& callback) override {
        record(std::move(url), ExchangeLog::Kind::Request, std::move(callback));
    }
    void TransferFile(std::string url, std::string, std::string, std::shared_ptr<AsyncHTTPRequest>,
                      Callback&& callback, ProgressCallback, ProgressCallback) override {
        record(std::move(url), ExchangeLog::Kind::Transfer, std::move(callback));
    }
    int number() const { return _number; }
    void Close() override { ++_log.closes[_number]; }
    void Abort() override {
        ++_log.aborts[_number];
        for (auto& exchange : _log.exchanges) {
            if (exchange.connection == _number && exchange.callback) {
                boost::asio::post(_service->GetImplementation(),
                                  [callback = std::move(exchange.callback)]() { callback(5, nullptr); });
            }
        }
    }

private:
    void record(std::string url, ExchangeLog::Kind kind, Callback&& callback) {
        _log.exchanges.push_back({_number, std::move(url), kind, std::move(callback)});
    }

    std::shared_ptr<AsyncService> _service;
    ExchangeLog& _log;
    int _number;
};

// The pool on scripted connections.
class ScriptedPool final : public AsyncHTTPConnectionPool {
public:
    ScriptedPool(std::shared_ptr<AsyncService> service, std::shared_ptr<common::ISteadyClock> clock,
                 ExchangeLog& log)
        : AsyncHTTPConnectionPool(service, nullptr, nullptr, nullptr, std::move(clock)),
          _service(std::move(service)),
          _log(log) {}

protected:
    std::shared_ptr<AsyncHTTPConnection> CreateHTTPConnection() override {
        const int number = static_cast<int>(_log.closes.size());
        _log.closes.push_back(0);
        _log.aborts.push_back(0);
        _log.socketGone.push_back(false);
        return std::make_shared<ScriptedConnection>(_service, _log, number);
    }
    bool ConnectionWasClosed(const std::shared_ptr<AsyncHTTPConnection>& connection) override {
        return connection && _log.socketGone[static_cast<const ScriptedConnection&>(*connection).number()];
    }

private:
    std::shared_ptr<AsyncService> _service;
    ExchangeLog& _log;
};

}  // namespace network
