#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

// The message handler of a local socket or socket server. The owner's thread
// sets and resets it while the Qt thread delivers; a delivery runs under the
// lock, so once reset() returns no message reaches the old handler, and a
// handler may replace itself while it runs.
class MessageHandlerSlot {
public:
    using Handler = std::function<void(const std::string& message)>;

    void set(Handler handler);
    void reset();
    // Calls the handler if one is set.
    void deliver(const std::string& message);

private:
    std::recursive_mutex _mutex;
    std::shared_ptr<Handler> _handler = std::make_shared<Handler>();
};
