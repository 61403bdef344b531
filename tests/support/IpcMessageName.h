#pragma once

#include "interprocess/IpcMessage.h"
#include "persistence/TypeName.h"

#include <string>
#include <type_traits>
#include <variant>

namespace testsupport {

// The type name of the IPC message a text holds, "unreadable" for a text
// that holds none.
inline std::string ipcMessageName(const std::string& payload) {
    const auto envelope = interprocess::IpcMessage::FromString(payload);
    if (!envelope) {
        return "unreadable";
    }
    return std::visit(
        [](const auto& alternative) {
            return persistence::undecoratedTypeName<std::decay_t<decltype(alternative)>>();
        },
        envelope->message);
}

}  // namespace testsupport
