#pragma once

#include "support/Subprocess.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// A virtual X display (Debian's Xvfb) of one screen, on the first free
// display number, for the tests of capture from a real X display: the test
// lays out its RandR monitors and paints the root window. Ended when the
// object goes.
class XvfbServer {
public:
    struct Monitor {
        std::string name;
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        bool primary = false;
    };

    // A 24-bit screen of that size. Throws std::runtime_error when Xvfb does
    // not come up.
    XvfbServer(int width, int height);
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // ":N".
    const std::string& name() const { return _name; }
    // The pointer buttons held on the display, as X reports them to a
    // client of its own (Button1Mask for the left one, ...).
    unsigned pointerButtons() const;
    // The server dies at once, as a crashed one would; returns once it is
    // gone.
    void kill();

    // Replaces the screen's RandR monitors.
    void setMonitors(const std::vector<Monitor>& monitors);
    // Paints the rectangle of the root window, pixel by pixel: the function
    // gives each pixel's 0xRRGGBB of its position on the screen.
    void paint(int x, int y, int width, int height, const std::function<std::uint32_t(int, int)>& color);

    // Makes its monitors the displays of the process, as the stand-in
    // settings' "xDisplay" does, with streams that deliver only when the test
    // steps them; false, with the reason, when it cannot be used.
    bool captureAsDisplays(std::string* problem = nullptr) const;

private:
    std::unique_ptr<Subprocess> _process;
    std::string _name;
};

}  // namespace testsupport
