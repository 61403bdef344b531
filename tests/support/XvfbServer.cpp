/*
 * Runs a real Xvfb process and works on its screen as an ordinary X client. The constructor starts
 * the process and reads the display number it took from a pipe; the name made from it, such as
 * ":99", is what the other X calls build on. Reading the pointer, laying out monitors and painting
 * each open a short connection of their own and sync it before closing, so one call's effect has
 * reached the server before the next begins. After kill() such a connection cannot be opened and
 * these methods throw.
 */
#include "support/XvfbServer.h"

#include "macos/XDisplay.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

namespace testsupport {

namespace {

// An X error fails the test, not the test process.
int reportError(::Display* /*display*/, XErrorEvent* error) {
    // Xlib's C code calls this, so the error is recorded as a test failure instead of being thrown
    // through it.
    ADD_FAILURE() << "X error " << static_cast<int>(error->error_code) << " of request "
                  << static_cast<int>(error->request_code) << "." << static_cast<int>(error->minor_code);
    return 0;
}

// A connection for one change, synced before it closes.
class Connection {
public:
    explicit Connection(const std::string& name) : _display(XOpenDisplay(name.c_str())) {
        // The handler belongs to the whole process, not to this connection, and stays in place
        // after it closes. Xlib's default handler would print the error and exit.
        XSetErrorHandler(reportError);
        if (_display == nullptr) {
            throw std::runtime_error("cannot open the X display " + name);
        }
    }
    ~Connection() {
        XSync(_display, False);
        XCloseDisplay(_display);
    }
    ::Display* get() const { return _display; }

private:
    ::Display* _display;
};

}  // namespace

XvfbServer::XvfbServer(int width, int height) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("no pipe for Xvfb");
    }
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // Xvfb writes the display number it took to descriptor 3 once it is ready.
    _process = std::make_unique<Subprocess>(
        std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp",
                                 "-noreset"},
        std::vector<std::string>{}, false, std::vector<int>{fds[1]});
    ::close(fds[1]);
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Takes one byte at a time up to the newline: "99\n" becomes "99". The deadline covers the
    // whole read, not each byte.
    for (;;) {
        pollfd readable{fds[0], POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // A negative timeout would make poll wait without end, so a passed deadline is caught
        // before the call.
        if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        char byte = 0;
        // A read of 0 bytes means that no write end is open any more, as when Xvfb has exited.
        // This process closed its own above; otherwise the loop would sit out the 20 seconds.
        if (::read(fds[0], &byte, 1) != 1 || byte == '\n') {
            break;
        }
        number.push_back(byte);
    }
    ::close(fds[0]);
    if (number.empty()) {
        throw std::runtime_error("Xvfb did not come up");
    }
    _name = ":" + number;
}

XvfbServer::~XvfbServer() { _process->stop(std::chrono::seconds(5)); }

unsigned XvfbServer::pointerButtons() const {
    Connection connection(_name);
    ::Window root = 0;
    ::Window child = 0;
    int x = 0;
    int y = 0;
    int windowX = 0;
    int windowY = 0;
    unsigned mask = 0;
    XQueryPointer(connection.get(), DefaultRootWindow(connection.get()), &root, &child, &x, &y, &windowX, &windowY,
                  &mask);
    // The mask also carries modifier keys: Shift with the left button is 1 | 256 = 257, of which
    // 256 is returned.
    return mask & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask);
}

bool XvfbServer::captureAsDisplays(std::string* problem) const {
    const auto display = macos::openXDisplay(_name, problem);
    // A display that cannot be opened ends the call before the displays or the stream script are
    // changed.
    if (!display) {
        return false;
    }
    macos::useXDisplay(*display);
    macos::DisplayStreamScript script;
    script.manualPacing = true;
    macos::setDisplayStreamScript(script);
    return true;
}

void XvfbServer::kill() {
    _process->kill(SIGKILL);
    _process->wait(std::chrono::seconds(10));
}

void XvfbServer::setMonitors(const std::vector<Monitor>& monitors) {
    Connection connection(_name);
    ::Display* display = connection.get();
    const Window root = DefaultRootWindow(display);
    // The first monitor takes the screen's output, which replaces the
    // automatic monitor of the whole screen.
    XRRScreenResources* resources = XRRGetScreenResources(display, root);
    RROutput output = resources != nullptr && resources->noutput > 0 ? resources->outputs[0] : None;
    bool first = true;
    for (const auto& monitor : monitors) {
        XRRMonitorInfo info{};
        info.name = XInternAtom(display, monitor.name.c_str(), False);
        info.primary = monitor.primary ? True : False;
        info.automatic = False;
        info.x = monitor.x;
        info.y = monitor.y;
        info.width = monitor.width;
        info.height = monitor.height;
        // Millimetres, at 4 pixels each: 1920 pixels give 480 mm, about 102 dpi.
        info.mwidth = monitor.width / 4;
        info.mheight = monitor.height / 4;
        info.noutput = first && output != None ? 1 : 0;
        info.outputs = first && output != None ? &output : nullptr;
        first = false;
        XRRSetMonitor(display, root, &info);
    }
    if (resources != nullptr) {
        XRRFreeScreenResources(resources);
    }
}

void XvfbServer::paint(int x, int y, int width, int height, const std::function<std::uint32_t(int, int)>& color) {
    Connection connection(_name);
    ::Display* display = connection.get();
    const int screen = DefaultScreen(display);
    // Freed by XDestroyImage.
    char* pixels = static_cast<char*>(std::malloc(static_cast<std::size_t>(width) * height * 4));
    // The 0 for bytes per line lets Xlib work out the row length from the 32-bit padding; with
    // 32-bit pixels that is width * 4, which the allocation above matches.
    XImage* image = XCreateImage(display, DefaultVisual(display, screen), static_cast<unsigned>(DefaultDepth(display, screen)),
                                 ZPixmap, 0, pixels, static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            // The colour is asked for by screen position, not image position: with x = 100, column
            // 5 asks for 105.
            XPutPixel(image, column, row, color(x + column, y + row));
        }
    }
    const Window root = DefaultRootWindow(display);
    GC gc = XCreateGC(display, root, 0, nullptr);
    XPutImage(display, root, gc, image, 0, 0, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XFreeGC(display, gc);
    XDestroyImage(image);
}

}  // namespace testsupport
