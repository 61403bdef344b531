#pragma once

#include <string>

namespace macos {

// A colour as the callers give it: calibrated components, or one of the
// system's named colours, whose components follow the appearance on a Mac
// and are kept here as the light appearance has them.
struct Color {
    // "calibrated" for components given by the caller; else the name
    // ("white", "systemGray").
    std::string name = "calibrated";
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    static Color calibrated(double red, double green, double blue, double alpha) {
        return Color{"calibrated", red, green, blue, alpha};
    }
    static Color yellow() { return Color{"yellow", 1, 1, 0, 1}; }
    static Color white() { return Color{"white", 1, 1, 1, 1}; }
    static Color clear() { return Color{"clear", 0, 0, 0, 0}; }
    static Color systemGray() { return Color{"systemGray", 142.0 / 255, 142.0 / 255, 147.0 / 255, 1}; }

    friend bool operator==(const Color& a, const Color& b) {
        return a.name == b.name && a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
    }
    friend bool operator!=(const Color& a, const Color& b) { return !(a == b); }
};

}  // namespace macos
