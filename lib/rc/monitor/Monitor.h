#pragma once

#include "common/shapes/Rect.h"

#include <cstdint>
#include <string>

namespace rc {

// One display the technician may share, or the entry that stands for all
// displays together.
struct Monitor {
    // No monitor.
    static constexpr std::uint32_t kNone = 0xFFFFFFFF;

    Monitor() = default;
    Monitor(unsigned int id, const std::string& name, const common::shapes::Rect& rect, bool primary,
            bool allDisplays)
        : id(id), name(name), rect(rect), primary(primary), allDisplays(allDisplays) {}

    // A display's index in the active display list; for the all-displays
    // entry, the number of displays.
    std::uint32_t id = kNone;
    // The display's product name, "Unknown" without one; empty for the
    // all-displays entry.
    std::string name;
    // In points of the global display space; for the all-displays entry the
    // union of all displays.
    common::shapes::Rect rect;
    bool primary = false;
    bool allDisplays = false;
};

}  // namespace rc
