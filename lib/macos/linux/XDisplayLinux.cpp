#include "macos/XDisplay.h"

#include "XConnection.h"
#include "macos/RunLoop.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>
#include <map>
#include <mutex>

namespace macos {

namespace {

// One shared-memory image per display, the size of its monitor.
struct ShmImage {
    XImage* image = nullptr;
    XShmSegmentInfo segment{};
};

// CGError's kCGErrorInvalidConnection: the window server cannot be reached.
constexpr int kInvalidConnection = 1002;

class XShmSource final : public IFrameSource {
public:
    XShmSource(std::unique_ptr<XConnection> connection, std::map<DisplayId, PointRect> monitors)
        : _connection(std::move(connection)),
          _display(_connection->display()),
          _root(DefaultRootWindow(_display)),
          _monitors(std::move(monitors)) {}

    ~XShmSource() override {
        for (auto& [id, shm] : _images) {
            release(shm);
        }
    }

    bool capture(DisplayId display, std::uint64_t /*frameNumber*/, Surface& surface) override {
        std::lock_guard<std::mutex> lock(_mutex);
        const auto monitor = _monitors.find(display);
        if (monitor == _monitors.end() || _connection->lost()) {
            return false;
        }
        ShmImage* shm = imageFor(display, surface.width(), surface.height());
        if (shm == nullptr ||
            !XShmGetImage(_display, _root, shm->image, static_cast<int>(monitor->second.x),
                          static_cast<int>(monitor->second.y), AllPlanes)) {
            if (_connection->lost()) {
                displaysGone();
            }
            return false;
        }
        const XImage& image = *shm->image;
        for (std::size_t y = 0; y < surface.height(); ++y) {
            const auto* from = reinterpret_cast<const std::uint8_t*>(image.data) + y * image.bytes_per_line;
            std::uint8_t* to = surface.baseAddress() + y * surface.bytesPerRow();
            std::memcpy(to, from, surface.width() * 4);
            // X leaves the fourth byte undefined; the stream's pixels are
            // opaque.
            for (std::size_t x = 0; x < surface.width(); ++x) {
                to[x * 4 + 3] = 0xff;
            }
        }
        return true;
    }

private:
    // The X server has gone, as the window server can: the displays are gone
    // with it. The system says so as it does for any change of the displays,
    // on the main thread, once.
    void displaysGone() {
        if (_goneReported) {
            return;
        }
        _goneReported = true;
        DisplayConfiguration gone = displayConfiguration();
        gone.displays.clear();
        gone.listError = kInvalidConnection;
        setDisplayConfiguration(gone);
        IRunLoop::main().post([] { postScreenParametersChanged(); });
    }

    ShmImage* imageFor(DisplayId display, std::size_t width, std::size_t height) {
        ShmImage& shm = _images[display];
        if (shm.image != nullptr && static_cast<std::size_t>(shm.image->width) == width &&
            static_cast<std::size_t>(shm.image->height) == height) {
            return &shm;
        }
        release(shm);
        const int screen = DefaultScreen(_display);
        shm.image = XShmCreateImage(_display, DefaultVisual(_display, screen),
                                    static_cast<unsigned>(DefaultDepth(_display, screen)), ZPixmap, nullptr,
                                    &shm.segment, static_cast<unsigned>(width), static_cast<unsigned>(height));
        if (shm.image == nullptr) {
            return nullptr;
        }
        shm.segment.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(shm.image->bytes_per_line) * height,
                                   IPC_CREAT | 0600);
        if (shm.segment.shmid < 0) {
            XDestroyImage(shm.image);
            shm.image = nullptr;
            return nullptr;
        }
        shm.segment.shmaddr = shm.image->data = static_cast<char*>(shmat(shm.segment.shmid, nullptr, 0));
        shm.segment.readOnly = False;
        const bool attached = shm.segment.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(_display, &shm.segment);
        XSync(_display, False);
        // Gone as soon as both sides let go, even if the process does not end
        // cleanly.
        shmctl(shm.segment.shmid, IPC_RMID, nullptr);
        if (!attached) {
            release(shm);
            return nullptr;
        }
        return &shm;
    }

    void release(ShmImage& shm) {
        if (shm.image == nullptr) {
            return;
        }
        if (shm.segment.shmaddr != nullptr && shm.segment.shmaddr != reinterpret_cast<char*>(-1)) {
            if (!_connection->lost()) {
                XShmDetach(_display, &shm.segment);
                XSync(_display, False);
            }
            shmdt(shm.segment.shmaddr);
        }
        // The pixels are the segment's, not the image's to free.
        shm.image->data = nullptr;
        XDestroyImage(shm.image);
        shm = ShmImage{};
    }

    std::mutex _mutex;
    const std::unique_ptr<XConnection> _connection;
    ::Display* const _display;
    const Window _root;
    const std::map<DisplayId, PointRect> _monitors;
    std::map<DisplayId, ShmImage> _images;
    bool _goneReported = false;
};

bool fail(std::string* problem, const std::string& why) {
    if (problem != nullptr) {
        *problem = why;
    }
    return false;
}

}  // namespace

std::optional<XDisplay> openXDisplay(const std::string& name, std::string* problem) {
    auto connection = XConnection::open(name);
    if (!connection) {
        fail(problem, "the X display " + name + " cannot be opened");
        return std::nullopt;
    }
    ::Display* display = connection->display();
    const auto refuse = [&](const std::string& why) -> std::optional<XDisplay> {
        fail(problem, "the X display " + name + " " + why);
        return std::nullopt;
    };
    int major = 0;
    int minor = 0;
    Bool pixmaps = False;
    if (!XShmQueryVersion(display, &major, &minor, &pixmaps)) {
        return refuse("has no shared-memory images");
    }
    const int screen = DefaultScreen(display);
    const Visual* visual = DefaultVisual(display, screen);
    if (DefaultDepth(display, screen) < 24 || visual->red_mask != 0xff0000 || visual->green_mask != 0xff00 ||
        visual->blue_mask != 0xff || ImageByteOrder(display) != LSBFirst) {
        return refuse("has no 32-bit pixels in blue, green, red order");
    }
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
    if (monitors == nullptr || count == 0) {
        if (monitors != nullptr) {
            XRRFreeMonitors(monitors);
        }
        return refuse("has no RandR monitors");
    }
    XDisplay result;
    std::map<DisplayId, PointRect> bounds;
    for (int i = 0; i < count; ++i) {
        const XRRMonitorInfo& monitor = monitors[i];
        macos::Display one;
        one.id = static_cast<DisplayId>(i + 1);
        one.bounds = PointRect{static_cast<double>(monitor.x), static_cast<double>(monitor.y),
                               static_cast<double>(monitor.width), static_cast<double>(monitor.height)};
        one.vendor = 0x610;
        one.model = one.id;
        one.serial = one.id;
        bounds[one.id] = one.bounds;
        std::string monitorName = "Unknown";
        if (char* atomName = monitor.name != None ? XGetAtomName(display, monitor.name) : nullptr) {
            monitorName = atomName;
            XFree(atomName);
        }
        result.configuration.services.push_back(
            DisplayService{one.vendor, one.model, one.serial, {{"en_US", monitorName}}});
        // The primary monitor is the main display; without one, the first.
        if (monitor.primary || i == 0) {
            result.configuration.mainDisplay = one.id;
        }
        result.configuration.displays.push_back(one);
    }
    XRRFreeMonitors(monitors);
    result.source = std::make_shared<XShmSource>(std::move(connection), std::move(bounds));
    return result;
}

void useXDisplay(const XDisplay& display) {
    setDisplayConfiguration(display.configuration);
    setFrameSource(display.source);
}

}  // namespace macos
