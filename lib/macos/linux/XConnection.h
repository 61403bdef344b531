#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <memory>
#include <string>

namespace macos {

// A connection to an X display that outlives its server: Xlib's own
// handlers end the process at a lost connection or an X error. Once the
// server is gone, lost() is true and every call on the connection fails at
// once; its users make none after that, since the thread that met the loss
// may keep the connection's lock. The object closes a live connection when
// it goes; of a lost one only the socket is closed.
class XConnection {
public:
    // Null when the display cannot be opened.
    static std::unique_ptr<XConnection> open(const std::string& name);
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    ::Display* display() const { return _display; }
    bool lost() const { return _lost.load(); }

private:
    explicit XConnection(::Display* display) : _display(display) {}

    ::Display* const _display;
    std::atomic<bool> _lost{false};
};

}  // namespace macos
