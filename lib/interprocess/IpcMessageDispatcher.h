#pragma once

#include "common/logging/ILogger.h"
#include "interprocess/IpcMessage.h"

#include <functional>
#include <string>
#include <tuple>
#include <utility>

namespace interprocess {

template <typename Set>
class IpcMessageDispatcher;

// How every receiver of the catalogue takes a message text: it reads the
// envelope itself, calls the handler of the alternative the envelope holds
// when that alternative is one of its own (Set, see Receivers.h), and
// ignores the others. Several receivers of one process each read the same
// text.
template <typename... Handled>
class IpcMessageDispatcher<ipcmessages::MessageSet<Handled...>> {
public:
    // The receiver's own logger, which outlives the dispatcher.
    explicit IpcMessageDispatcher(const common::ILogger& logger) : _logger(logger) {}

    template <typename Message>
    void on(std::function<void(const Message&)> handler) {
        static_assert(ipcmessages::MessageSet<Handled...>::template contains<Message>,
                      "the receiver does not handle this message");
        std::get<std::function<void(const Message&)>>(_handlers) = std::move(handler);
    }

    // True when a handler ran. A text that holds no message is logged and
    // ignored.
    bool dispatch(const std::string& text) const {
        const std::optional<IpcMessage> envelope = IpcMessage::FromString(text);
        if (!envelope) {
            _logger.warning("Ignoring an IPC message that cannot be read (%zu bytes)", text.size());
            return false;
        }
        return (handle<Handled>(envelope->message) || ...);
    }

private:
    template <typename Message>
    bool handle(const ipcmessages::Message& message) const {
        constexpr std::size_t index = ipcmessages::indexOf<Message>;
        const auto& handler = std::get<std::function<void(const Message&)>>(_handlers);
        if (message.index() != index || !handler) {
            return false;
        }
        handler(std::get<index>(message));
        return true;
    }

    const common::ILogger& _logger;
    std::tuple<std::function<void(const Handled&)>...> _handlers;
};

}  // namespace interprocess
