#pragma once

#include "interprocess/ipcmessages/RemoteControl.h"

#include <cstdint>

namespace quillon::ui {

// A change of the sharing state that names no display.
inline interprocess::ipcmessages::DisplayChanged displayChangedMessage(
    interprocess::ipcmessages::ScreenShare::State state) {
    constexpr std::uint32_t kNoMonitor = 0xFFFFFFFFu;
    interprocess::ipcmessages::DisplayChanged message;
    message.state = state;
    message.monitorId = kNoMonitor;
    return message;
}

}  // namespace quillon::ui
