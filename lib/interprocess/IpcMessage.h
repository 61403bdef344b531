#pragma once

#include "interprocess/AbstractIpcMessage.h"
#include "interprocess/ipcmessages/Message.h"

namespace interprocess {

// The envelope the processes, and the attended service with its
// remote-control component, exchange.
using IpcMessage = AbstractIpcMessage<ipcmessages::Message>;

}  // namespace interprocess
