/*
 * Holds four signed edges, zero by default, and lists them for an archive by name.
 */
#pragma once

#include "persistence/MemberVariable.h"

#include <cstdint>

namespace common::shapes {

// A rectangle of the display space, in points.
struct Rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    template <typename Archive>
    void Persist(Archive& archive) {
        using persistence::member_variable;
        // The edges go in by address, and the quoted keys, not the member names, identify them.
        archive & member_variable("_left", &left) & member_variable("_top", &top)
            & member_variable("_right", &right) & member_variable("_bottom", &bottom);
    }
};

}  // namespace common::shapes
