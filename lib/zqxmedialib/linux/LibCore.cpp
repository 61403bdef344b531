/*
 * Runs one thread over the I/O context and feeds it functions until the shut-down. Queueing and
 * shutting down take the same mutex, so a function is either queued ahead of the closers or
 * refused. Log messages from other threads go through the same queue and reach the logger's
 * listener on that thread.
 */
#include "LibCore.h"

#include <boost/asio/post.hpp>

#include <pthread.h>

namespace zqxmedialib {

// The work guard keeps run() from returning while nothing is queued; without it the thread could
// end before the first post.
LibCore::LibCore() : _work(boost::asio::make_work_guard(_io)) {
    _thread = std::thread([this] {
        pthread_setname_np(pthread_self(), "ZqxMediaIo");
        _io.run();
    });
    _threadId = _thread.get_id();
}

LibCore::~LibCore() { shutDown({}); }

bool LibCore::post(std::function<void()> function) {
    std::lock_guard<std::mutex> lock(_mutex);
    if (_shutDown) {
        return false;
    }
    boost::asio::post(_io, std::move(function));
    return true;
}

void LibCore::shutDown(std::vector<std::function<void()>> closers) {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_shutDown) {
            return;
        }
        _shutDown = true;
        boost::asio::post(_io, [closers = std::move(closers)] {
            for (const auto& close : closers) {
                close();
            }
        });
    }
    // The thread ends once every connection has finished closing and the
    // handlers queued before have run.
    _work.reset();
    if (_thread.joinable()) {
        // A thread cannot join itself, so a shut-down started from a handler leaves the thread to
        // finish alone.
        if (onIoThread()) {
            _thread.detach();
        } else {
            _thread.join();
        }
    }
}

void LibCore::log(Level level, const std::string& message) {
    if (!onIoThread()) {
        post([this, level, message] { log(level, message); });
        return;
    }
    _loggerListener.call([&](ILoggerListener& listener) {
        switch (level) {
            case Level::Debug:
                listener.OnDebug(message.c_str());
                break;
            case Level::Info:
                listener.OnInfo(message.c_str());
                break;
            case Level::Warning:
                listener.OnWarn(message.c_str());
                break;
            case Level::Error:
                listener.OnError(message.c_str());
                break;
        }
    });
}

}  // namespace zqxmedialib
