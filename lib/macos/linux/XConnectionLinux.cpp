#include "XConnection.h"

#include <unistd.h>

#include <mutex>
#include <vector>

namespace macos {

namespace {

// A failed request reports false to its caller.
int ignoreError(::Display* /*display*/, XErrorEvent* /*error*/) { return 0; }

// Xlib's default prints and leaves the ending to the exit handler below.
int quietIoError(::Display* /*display*/) { return 0; }

void markLost(::Display* /*display*/, void* lost) { static_cast<std::atomic<bool>*>(lost)->store(true); }

// Lost connections, kept for good.
void abandon(::Display* display) {
    static std::mutex mutex;
    static std::vector<::Display*> abandoned;
    std::lock_guard<std::mutex> lock(mutex);
    abandoned.push_back(display);
}

}  // namespace

std::unique_ptr<XConnection> XConnection::open(const std::string& name) {
    static std::once_flag threads;
    std::call_once(threads, [] { XInitThreads(); });
    // The handlers are the process's; another user of Xlib may have set its
    // own meanwhile.
    XSetErrorHandler(ignoreError);
    XSetIOErrorHandler(quietIoError);
    ::Display* display = XOpenDisplay(name.c_str());
    if (display == nullptr) {
        return nullptr;
    }
    std::unique_ptr<XConnection> connection(new XConnection(display));
    // Returning from this handler, instead of exiting, leaves the connection
    // marked broken: its calls return failures from then on.
    XSetIOErrorExitHandler(display, markLost, &connection->_lost);
    return connection;
}

XConnection::~XConnection() {
    if (!_lost) {
        XCloseDisplay(_display);
        return;
    }
    // The thread that met the loss may still hold the connection's lock, and
    // closing it would wait for that thread for ever: only its socket goes.
    ::close(ConnectionNumber(_display));
    abandon(_display);
}

}  // namespace macos
