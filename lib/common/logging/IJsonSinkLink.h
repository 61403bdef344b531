#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace common {

// The data link on which another process of the installation sends this one
// its log records, as the JSON sink reads it. The links themselves belong to
// inter-process messaging, above this layer; the process skeleton hands the
// builder a factory of them.
class IJsonSinkLink {
public:
    virtual ~IJsonSinkLink() = default;
    // Opens the link's own queue (made with room for that many messages of
    // that size when missing) and discards what waits in it.
    virtual bool init(std::uint64_t maxMessages, std::uint64_t maxMessageSize) = 0;
    // The payload of the next waiting message, without waiting; false when
    // none waits.
    virtual bool receive(std::string& payload) = 0;
};

// Makes the link named `name` among the links of the installation `id`.
using JsonSinkLinkFactory =
    std::function<std::unique_ptr<IJsonSinkLink>(const std::string& id, const std::string& name)>;

class ILoggerSink;

// Makes the sink that sends every record of this process from the link named
// `name` of the installation `id` to that installation's JSON sink; nothing
// when there is none.
using JsonSinkClientFactory =
    std::function<std::shared_ptr<ILoggerSink>(const std::string& id, const std::string& name)>;

}  // namespace common
