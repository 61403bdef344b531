/*
 * Unwraps the nested texts of a frame until the type of its IPC message can be read. A frame's
 * text holds a command, a Data command holds a transport text, and that text holds the payload as
 * a JSON string under "data". A caller enters at the layer it has in hand and passes the payload
 * found to messageTypeOf.
 */
#include "interprocess/LostMessage.h"

#include "common/logging/ForeignText.h"
#include "interprocess/protocol/Commands.h"
#include "persistence/Json.h"

#include <variant>

namespace interprocess {
namespace {

// The pointer leads into the parsed document, so it may be used only while the caller's ParsedJson
// lives. A value that is no object counts as lacking the member, which lets callers chain lookups
// without checking each level.
const rapidjson::Value* member(const rapidjson::Value& object, const char* name) {
    if (!object.IsObject()) {
        return nullptr;
    }
    const auto found = object.FindMember(name);
    return found == object.MemberEnd() ? nullptr : &found->value;
}

}  // namespace

std::string messageTypeOf(const std::string& payload) {
    const persistence::ParsedJson parsed(payload);
    if (!parsed.ok()) {
        return "unknown";
    }
    const rapidjson::Value* message = member(parsed.root(), "message");
    const rapidjson::Value* type = message != nullptr ? member(*message, "$") : nullptr;
    if (type == nullptr || !type->IsString() || type->GetStringLength() == 0) {
        return "unknown";
    }
    // Only ever shown in log lines, and the peer chose it.
    return common::foreignTextForLog(std::string(type->GetString(), type->GetStringLength()));
}

std::optional<std::string> payloadOfTransportText(const std::string& text) {
    const persistence::ParsedJson parsed(text);
    if (!parsed.ok()) {
        return std::nullopt;
    }
    const rapidjson::Value* data = member(parsed.root(), "data");
    const rapidjson::Value* type = data != nullptr ? member(*data, "$") : nullptr;
    const rapidjson::Value* json = data != nullptr ? member(*data, "json") : nullptr;
    if (type == nullptr || !type->IsString() || std::string(type->GetString()) != "Message" || json == nullptr ||
        !json->IsString()) {
        return std::nullopt;
    }
    // The length is passed along so that a payload with a zero byte inside is not cut short.
    return std::string(json->GetString(), json->GetStringLength());
}

std::optional<std::string> payloadOfFrame(const std::string& framePayload) {
    protocol::Root root;
    if (!persistence::json_deserialize(framePayload, root)) {
        return std::nullopt;
    }
    const auto* data = std::get_if<protocol::Data>(&root.command);
    return data != nullptr ? payloadOfTransportText(data->json) : std::nullopt;
}

}  // namespace interprocess
