#pragma once

#include <cstdint>

namespace common {

// The kind and the identifier of a predefined status line of the chat
// window. The attended session gives their values a meaning; the messages
// between the processes carry them as numbers.
enum class SystemMessageType : std::int32_t {};
enum class SystemMessage : std::int32_t {};

}  // namespace common
