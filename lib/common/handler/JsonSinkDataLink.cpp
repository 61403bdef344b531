/*
 * Carries the JSON sink's traffic over the inter-process data link, on both sides. One factory
 * wraps a new link for the receiving sink, the other gives a new link to the client that sends.
 * Each call creates its own link from the installation id and name and hands over its ownership.
 */
#include "common/handler/JsonSinkDataLink.h"

#include "interprocess/JsonSinkClient.h"
#include "interprocess/datalink/IDataLink.h"

#include <cstdint>
#include <optional>
#include <utility>

namespace common::handler {

namespace {

class JsonSinkDataLink final : public IJsonSinkLink {
public:
    explicit JsonSinkDataLink(std::unique_ptr<interprocess::IDataLink> link) : _link(std::move(link)) {}

    bool init(std::uint64_t maxMessages, std::uint64_t maxMessageSize) override {
        return _link->init(maxMessages, maxMessageSize);
    }

    // Without a frame it returns false and leaves payload as it was; otherwise the frame's bytes
    // replace its content.
    bool receive(std::string& payload) override {
        const std::optional<interprocess::Frame> frame = _link->receive();
        if (!frame) {
            return false;
        }
        payload.assign(frame->payload.begin(), frame->payload.end());
        return true;
    }

private:
    std::unique_ptr<interprocess::IDataLink> _link;
};

}  // namespace

std::unique_ptr<IJsonSinkLink> createJsonSinkLink(const std::string& installationId, const std::string& name) {
    return std::make_unique<JsonSinkDataLink>(interprocess::IDataLink::create(installationId, name));
}

std::shared_ptr<ILoggerSink> createJsonSinkClient(const std::string& installationId, const std::string& name) {
    return std::make_shared<interprocess::JsonSinkClient>(interprocess::IDataLink::create(installationId, name));
}

}  // namespace common::handler
