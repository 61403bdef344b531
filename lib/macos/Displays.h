#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace macos {

// A rectangle in points (CGRect, NSRect).
struct PointRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    friend bool operator==(const PointRect& a, const PointRect& b) {
        return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
    }
    friend bool operator!=(const PointRect& a, const PointRect& b) { return !(a == b); }
};

// A display's number (CGDirectDisplayID).
using DisplayId = std::uint32_t;

// One active display: its number, its bounds in the global display space of
// CoreGraphics, in points, whose origin is the main display's top left
// corner and whose y grows downwards, and its identity
// (CGDisplayVendorNumber, CGDisplayModelNumber, CGDisplaySerialNumber).
struct Display {
    DisplayId id = 0;
    PointRect bounds;
    std::uint32_t vendor = 0;
    std::uint32_t model = 0;
    std::uint32_t serial = 0;
};

// A display's entry in the IOKit registry ("IODisplayConnect") with the
// numbers of its display information; a missing number is empty. Its
// "DisplayProductName" holds the product's name by locale ("en_US").
struct DisplayService {
    std::optional<long> vendor;
    std::optional<long> product;
    std::optional<long> serial;
    std::map<std::string, std::string> productNames;
};

// The Mac's active displays (CGGetActiveDisplayList, CGDisplayBounds,
// CGMainDisplayID) with their identities, which capture and the screens of
// the window layer share. The main display is listed first and lies at the
// origin. Until set (by a test, or from the X display named in the
// stand-in settings), one display of 1920 x 1080 points, id 1, registered as
// "Quillon Display". Any thread may read it.
struct DisplayConfiguration {
    std::vector<Display> displays;
    DisplayId mainDisplay = 0;
    // The registry's display entries, in its order.
    std::vector<DisplayService> services;
    // Failures a test injects: the CoreGraphics error of listing the
    // displays (0: none) and a registry query that fails.
    int listError = 0;
    bool servicesFail = false;
};

// CGGetActiveDisplayList: the displays, main first, or the error.
int activeDisplayList(std::vector<DisplayId>& displays);
// CGDisplayBounds; the empty rectangle for an unknown display.
PointRect displayBounds(DisplayId display);
DisplayId mainDisplayId();
// The display's identity numbers; zeros for an unknown display.
Display displayIdentity(DisplayId display);
// IOServiceGetMatchingServices of "IODisplayConnect"; false when the query
// fails.
bool displayServices(std::vector<DisplayService>& services);

DisplayConfiguration displayConfiguration();
// Replaces the configuration, as plugging in, unplugging or rearranging
// displays would; the main display moves to the front. The system's
// announcement follows separately (postScreenParametersChanged).
void setDisplayConfiguration(const DisplayConfiguration& configuration);

// NSApplicationDidChangeScreenParametersNotification, posted by the system on
// the default centre when the displays change.
inline constexpr const char* kApplicationDidChangeScreenParametersNotification =
    "NSApplicationDidChangeScreenParametersNotification";
// Posts it on the default centre, on the calling thread (the main thread).
void postScreenParametersChanged();

}  // namespace macos
