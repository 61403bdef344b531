#pragma once

#include "ListenerSlot.h"
#include "zqxmedialib/MediaClientLib.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zqxmedialib {

// What the library object and its sessions share: the one I/O thread on
// which all network work and every listener call run, and the library's two
// listeners.
class LibCore {
public:
    enum class Level { Debug, Info, Warning, Error };

    LibCore();
    ~LibCore();
    LibCore(const LibCore&) = delete;
    LibCore& operator=(const LibCore&) = delete;

    boost::asio::io_context& io() { return _io; }
    bool onIoThread() const { return std::this_thread::get_id() == _threadId; }
    // Queues the function for the I/O thread; false, running nothing, once
    // the library has shut down.
    bool post(std::function<void()> function);

    // Closes what the sessions still hold open (their shut-down functions,
    // run on the I/O thread) and waits for the thread to end. Nothing runs
    // on the thread afterwards.
    void shutDown(std::vector<std::function<void()>> closers);

    ListenerSlot<IMediaClientLibListener>& libListener() { return _libListener; }
    ListenerSlot<ILoggerListener>& loggerListener() { return _loggerListener; }
    // On the I/O thread, as every listener call.
    void log(Level level, const std::string& message);

private:
    boost::asio::io_context _io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> _work;
    std::thread _thread;
    std::thread::id _threadId;
    std::mutex _mutex;
    bool _shutDown = false;
    ListenerSlot<IMediaClientLibListener> _libListener;
    ListenerSlot<ILoggerListener> _loggerListener;
};

}  // namespace zqxmedialib
