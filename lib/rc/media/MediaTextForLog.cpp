/*
 * Turns a media message into one log line: the text is parsed just for its type, and that type is
 * joined with the byte count and the whole text wrapped as a sensitive part.
 */
#include "rc/media/MediaTextForLog.h"

#include "common/logging/ForeignText.h"
#include "common/logging/Sensitive.h"
#include "persistence/JsonParse.h"

#include <rapidjson/document.h>

namespace rc {

MediaTextKind mediaTextKind(const std::string& text) {
    rapidjson::Document document;
    if (persistence::parseJson(document, text.data(), text.size()).IsError() || !document.IsObject()) {
        // Text that fails to parse and valid JSON that is no object, such as an array, both end
        // here with parsed false.
        return {};
    }
    MediaTextKind kind;
    kind.parsed = true;
    const auto type = document.FindMember("type");
    if (type != document.MemberEnd() && type->value.IsString()) {
        // The explicit length keeps a type that contains an escaped NUL whole.
        kind.type.assign(type->value.GetString(), type->value.GetStringLength());
    }
    return kind;
}

std::string mediaTextForLog(const std::string& text) {
    const MediaTextKind kind = mediaTextKind(text);
    const std::string name = !kind.parsed ? "not JSON" : kind.type.empty() ? "no type" : kind.type;
    // The name can be a string out of the message itself, so it passes through foreignTextForLog
    // as well.
    return common::foreignTextForLog(name) + ", " + std::to_string(text.size()) + " bytes " +
           common::markSensitive(text);
}

}  // namespace rc
