#pragma once

#include "network/async/AsyncService.h"

namespace extension {

// The process's network event loop: no thread of its own, polled by its
// environment on every scheduler tick, terminated when the last reference
// goes.
class EventLoopAsyncService : public network::AsyncService {
public:
    EventLoopAsyncService() : AsyncService(StartManually, "EventLoopAsyncService", {}) {}
};

}  // namespace extension
