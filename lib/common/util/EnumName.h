#pragma once

#include <cstddef>
#include <type_traits>

namespace common::util {

// The log name of an enumeration value numbered from 0 by its table of
// names; "Unknown" for a value the table does not name.
template <typename Enum, std::size_t N>
const char* enumName(Enum value, const char* const (&names)[N]) {
    const auto number = static_cast<std::underlying_type_t<Enum>>(value);
    if constexpr (std::is_signed_v<std::underlying_type_t<Enum>>) {
        if (number < 0) {
            return "Unknown";
        }
    }
    return static_cast<std::size_t>(number) < N ? names[number] : "Unknown";
}

}  // namespace common::util
